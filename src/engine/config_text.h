#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace engine {

// Builds configuration text from pieces and whole numbers: text << "a= " << 5 << "\n".
class ConfigText {
 public:
  ConfigText& operator<<(std::string_view piece) {
    text_ += piece;
    return *this;
  }
  ConfigText& operator<<(std::integral auto number) { return *this << std::to_string(number); }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

}  // namespace engine
