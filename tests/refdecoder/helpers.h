#pragma once

#include <string>

#include "refdecoder/bytes.h"
#include "refdecoder/error.h"

namespace refdecoder {

inline std::string to_hex(Bytes bytes) {
  std::string text;
  for (const uint8_t byte : bytes) text += {"0123456789abcdef"[byte / 16], "0123456789abcdef"[byte % 16]};
  return text;
}

// Blanks between the bytes are ignored.
inline std::string from_hex(std::string text) {
  std::erase(text, ' ');
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

// The text of the RefError that the action throws; empty when it throws none.
std::string failure_of(auto action) {
  try {
    action();
  } catch (const RefError& error) {
    return error.what();
  }
  return "";
}

}  // namespace refdecoder
