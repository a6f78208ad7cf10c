/*
 * Moves a single cursor through the text. The cursor stays at the start of a token until the next
 * one is asked for, so that an error can still quote it. Each reader first calls next_token, which
 * passes over blanks and comments and throws at the end of the text, and then interprets what
 * stands at the cursor.
 */
#include "engine/config_scanner.h"

#include <algorithm>
#include <cstdint>

#include "engine/error.h"

namespace engine {
namespace {

// Without the cast, bytes from 128 up would be negative where char is signed, and count as blanks.
bool is_blank(char c) { return static_cast<uint8_t>(c) <= ' '; }
bool ends_token(char c) { return is_blank(c) || c == '('; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of the text, or 0. One that is far too big stays far too big.
int64_t leading_number(std::string_view text) {
  constexpr int64_t kHuge = int64_t{1} << 40;
  const bool negative = text.starts_with('-');
  int64_t value = 0;
  for (const char c : text.substr(negative ? 1 : 0)) {
    if (!is_digit(c)) break;
    // The cap lies far beyond the range of int, yet ten times as much still fits into 64 bits, so
    // no run of digits can overflow.
    value = std::min(value * 10 + (c - '0'), kHuge);
  }
  return negative ? -value : value;
}

}  // namespace

// The text ends at its first zero byte, if it has one.
ConfigScanner::ConfigScanner(std::string_view text, std::span<const int> arguments)
    : text_(text.substr(0, text.find('\0'))), arguments_(arguments) {}

void ConfigScanner::next_token() {
  if (in_token_) cursor_ += token().size();
  in_token_ = true;
  for (int comment_depth = 0; cursor_ < text_.size(); ++cursor_) {
    const char c = text_[cursor_];
    // Counted before the comment test, so that lines inside comments count too.
    if (c == '\n') ++line_number_;
    if (c == '(') {
      ++comment_depth;
    } else if (comment_depth > 0) {
      if (c == ')') --comment_depth;
    } else if (!is_blank(c)) {
      return;
    }
  }
  // A comment that is never closed ends here as well.
  throw_engine_error("unexpected end of config");
}

std::string_view ConfigScanner::token() const {
  const std::string_view rest = text_.substr(cursor_);
  return {rest.begin(), std::ranges::find_if(rest, ends_token)};
}

std::string ConfigScanner::read_word() {
  next_token();
  std::string word(token());
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  }
  return word;
}

void ConfigScanner::expect_keyword(std::string_view word) {
  if (read_word() != word) syntax_error("expected", word);
}

int ConfigScanner::read_number(int low, int high) {
  next_token();
  const std::string_view word = token();
  int64_t value = 0;
  if (word.size() >= 2 && word[0] == '$' && word[1] >= '1' && word[1] <= '9') {
    const size_t index = word[1] - '1';
    // An argument that was not given counts as 0: with $3 = 4, "$3+5" is 9, and without a third
    // argument it is 5.
    if (index < arguments_.size()) value = arguments_[index];
    if (word.substr(2).starts_with('+')) value += leading_number(word.substr(3));
  } else if (word[0] == '-' || is_digit(word[0])) {
    value = leading_number(word);
  } else {
    syntax_error("expected a number");
  }
  if (value < low) syntax_error("number too low");
  if (value > high) syntax_error("number too high");
  return static_cast<int>(value);
}

std::string_view ConfigScanner::read_command() {
  next_token();
  const size_t semicolon = text_.find(';', cursor_);
  if (semicolon == std::string_view::npos) throw_engine_error("unexpected end of config");
  const std::string_view command = text_.substr(cursor_, semicolon - cursor_);
  cursor_ = semicolon + 1;
  return command;
}

void ConfigScanner::syntax_error(std::string_view message, std::string_view expected) const {
  constexpr size_t kMaxPlaceLength = 40;
  std::string text = "Config line " + std::to_string(line_number_) + " at ";
  for (size_t i = cursor_; i < text_.size() && !is_blank(text_[i]) && text.size() < kMaxPlaceLength; ++i) {
    text += text_[i];
  }
  text.append(": ").append(message);
  if (!expected.empty()) text.append(", expected: ").append(expected);
  throw_engine_error(text);
}

}  // namespace engine
