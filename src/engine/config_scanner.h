#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Cuts the text of a model configuration into tokens. White space separates them; comments stand in parentheses and
// nest. Errors name the line and the token at which the scanner stands.
class ConfigScanner {
 public:
  // `arguments` are the values of $1 to $9. Both views must outlive the scanner.
  ConfigScanner(std::string_view text, std::span<const int> arguments);

  // The next token, in lower case.
  std::string read_word();
  void expect_keyword(std::string_view word);
  // A decimal number, $N or $N+K.
  int read_number(int low, int high);
  // The raw text from the next token up to a ";", which is skipped.
  std::string_view read_command();

  [[noreturn]] void syntax_error(std::string_view message, std::string_view expected = {}) const;

 private:
  void next_token();
  std::string_view token() const;

  std::string_view text_;
  std::span<const int> arguments_;
  size_t cursor_ = 0;
  bool in_token_ = false;
  int line_number_ = 1;
};

}  // namespace engine
