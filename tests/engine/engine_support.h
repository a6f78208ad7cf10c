/*
 * Small helpers for the engine's tests that catch an error's text, turn hex digits into bytes,
 * hash and repeat strings.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/sha256.h"

namespace engine {

// The text of the error that `action` throws, or nothing.
template <typename Action>
std::string error_of(Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

inline std::string unhex(std::string_view digits) {
  std::string bytes;
  for (size_t i = 0; i < digits.size(); ++i) {
    // i++ here and ++i in the loop together step over two digits. Spaces may therefore stand
    // between pairs but not inside one.
    if (digits[i] != ' ') bytes += static_cast<char>(std::stoi(std::string(digits.substr(i++, 2)), nullptr, 16));
  }
  return bytes;
}

inline std::string sha256_of(std::string_view bytes) {
  const auto digest = SHA256::of(bytes);
  return {digest.begin(), digest.end()};
}

inline std::string repeat(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

}  // namespace engine
