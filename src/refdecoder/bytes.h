/*
 * Converts between text and byte views without copying, and reads or writes integers one byte at a
 * time, so that neither the host's byte order nor alignment matters. The views borrow their
 * memory, and the integer functions check no length: the caller must provide the 4 or 8 bytes.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace refdecoder {

using Bytes = std::span<const uint8_t>;

inline Bytes bytes_of(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
inline std::string_view text_of(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

inline uint32_t ref_read_u32_le(const uint8_t* from) {
  return uint32_t{from[0]} | uint32_t{from[1]} << 8 | uint32_t{from[2]} << 16 | uint32_t{from[3]} << 24;
}

// The upper half is widened before the shift; in 32 bits it could not move up by 32.
inline uint64_t ref_read_u64_le(const uint8_t* from) {
  return ref_read_u32_le(from) | uint64_t{ref_read_u32_le(from + 4)} << 32;
}

inline uint32_t ref_read_u32_be(const uint8_t* from) {
  return uint32_t{from[0]} << 24 | uint32_t{from[1]} << 16 | uint32_t{from[2]} << 8 | uint32_t{from[3]};
}

inline void ref_write_u32_le(uint32_t value, uint8_t* to) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void ref_write_u32_be(uint32_t value, uint8_t* to) {
  for (int i = 0; i < 4; ++i) to[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace refdecoder
