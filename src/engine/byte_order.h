/*
 * Copies whole numbers to and from memory at any address; the big-endian versions add a byte swap
 * to the little-endian ones.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>

// Unaligned loads and stores of whole numbers. The processor is little-endian.
namespace engine {

template <std::unsigned_integral T>
T load_little_endian(const void* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

template <std::unsigned_integral T>
void store_little_endian(void* bytes, T value) {
  std::memcpy(bytes, &value, sizeof value);
}

inline uint32_t swap_bytes(uint32_t value) { return __builtin_bswap32(value); }
inline uint64_t swap_bytes(uint64_t value) { return __builtin_bswap64(value); }

template <std::unsigned_integral T>
T load_big_endian(const void* bytes) {
  // Works for 32 and 64 bits only: a uint16_t would make the call ambiguous. The bytes 0, 0, 1, 0
  // load as 65536 and swap to 256.
  return swap_bytes(load_little_endian<T>(bytes));
}

template <std::unsigned_integral T>
void store_big_endian(void* bytes, T value) {
  store_little_endian(bytes, swap_bytes(value));
}

}  // namespace engine
