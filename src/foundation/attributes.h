#pragma once

// An attribute word holds 'u' in its low byte and a POSIX mode above it, or 'w' and Windows attribute bits.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

constexpr int64_t attribute_word(mode_t mode) { return 'u' | static_cast<int64_t>(mode) << 8; }

// The permission bits, set-id and sticky bits included; nothing unless the word is a POSIX one.
constexpr std::optional<mode_t> permissions_of(int64_t attr) {
  if ((attr & 0xFF) != 'u') return std::nullopt;
  return static_cast<mode_t>(attr >> 8 & 07777);
}

// At least five characters, such as "d0755".
std::string format_attributes(int64_t attr);
