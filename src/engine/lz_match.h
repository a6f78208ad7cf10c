#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/byte_order.h"

// What the LZ77 match finders have in common.
namespace engine {

// Bytes at the current position that also stand at `source`. A finder that looks ahead may find a match that only
// starts after some `literals`; `length` includes them.
struct Match {
  size_t source = 0;
  size_t length = 0;
  size_t literals = 0;
  int64_t score = 0;  // a match is worth taking only above 0
  size_t skip = 0;    // when there is none: the positions after this one that are known to have none either
};

inline constexpr size_t kMaxMatchLength = 49152;

inline constexpr int kFixedBitsOfMatch = 11;

// About the number of bits saved by coding `length` bytes as a match.
inline int64_t match_score(size_t length, size_t offset) {
  return static_cast<int64_t>(8 * length - std::bit_width(offset | 1)) - kFixedBitsOfMatch;
}

// How far the bytes at `source` and at the later `position` agree, given that the first `length` need not.
inline size_t extend_match(std::span<const uint8_t> block, size_t source, size_t position, size_t length) {
  const uint8_t* earlier = block.data() + source;
  const uint8_t* here = block.data() + position;
  const size_t limit = std::min(block.size() - position, kMaxMatchLength);
  for (; length + 8 <= limit; length += 8) {
    const uint64_t difference =
        load_little_endian<uint64_t>(earlier + length) ^ load_little_endian<uint64_t>(here + length);
    if (difference != 0) return length + std::countr_zero(difference) / 8;
  }
  while (length < limit && earlier[length] == here[length]) ++length;
  return length;
}

// How many of those first `skipped` bytes remain literals once the match is extended backwards over them.
inline size_t leading_literals(std::span<const uint8_t> block, size_t source, size_t position, size_t skipped) {
  while (skipped > 0 && block[source + skipped - 1] == block[position + skipped - 1]) --skipped;
  return skipped;
}

}  // namespace engine
