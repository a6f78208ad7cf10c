#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/byte_order.h"
#include "engine/method.h"

// The two formats of LZ77 output. Both writers store at `out` and advance it; the caller provides the room, and 8 bytes
// to spare.
namespace engine {

// Bit codes, packed from the low bit of each byte up. A number's "pairs" are a 1 and then the bit, for each of its bits
// below the highest, high to low, and a 0 to end them.
//
//   literals   00, the pairs of their count, the bytes
//   match      m / 8 + 1 in 2 bits, m % 8 in 3 bits, the pairs of length / 4, length % 4 in 2 bits,
//              then x = offset - 1 + 2^R without its highest bit, which leaves R + m bits
//
// R is offset_low_bits(). Zero bits fill the last byte.
class BitCodeWriter {
 public:
  explicit BitCodeWriter(const MethodArguments& arguments)
      : min_match_(arguments.min_match()), offset_low_bits_(arguments.offset_low_bits()) {}

  size_t shortest_match(size_t /*offset*/) const { return min_match_; }

  void write_literals(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    put_pairs({0, 2}, bytes.size());
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 7) put({load_little_endian<uint64_t>(&bytes[i]) << 8 >> 8, 56});
    for (; i < bytes.size(); ++i) put({bytes[i], 8});
  }

  void write_match(size_t length, size_t offset) {
    const uint64_t x = offset - 1 + (uint64_t{1} << offset_low_bits_);
    const uint64_t offset_bits = std::bit_width(x >> 1);
    const uint64_t m = offset_bits - offset_low_bits_;
    put_pairs({(m / 8 + 1) | m % 8 << 2, 5}, length / 4);
    put({length % 4 | (x ^ uint64_t{1} << offset_bits) << 2, offset_bits + 2});
  }

  void finish() {
    if (pending_.count > 0) put({0, 8 - pending_.count});
  }

  uint8_t* out = nullptr;

 private:
  struct Bits {
    uint64_t value;
    uint64_t count;
  };

  // The pairs of each number below 256; the 0 that ends them is implied.
  static constexpr std::array<uint16_t, 256> kPairs = [] {
    std::array<uint16_t, 256> pairs{};
    for (unsigned n = 2; n < pairs.size(); ++n)
      pairs[n] = pairs[n / 2] | (n % 2 * 2 + 1) << 2 * (std::bit_width(n) - 2);
    return pairs;
  }();

  // At most 56 bits.
  void put(Bits bits) {
    pending_.value |= bits.value << pending_.count;
    pending_.count += bits.count;
    store_little_endian(out, pending_.value);
    out += pending_.count / 8;
    pending_.value >>= pending_.count & ~uint64_t{7};
    pending_.count %= 8;
  }

  void put_pairs(Bits prefix, uint64_t number) {
    uint64_t pair_count = std::bit_width(number >> 1);
    if (number < kPairs.size()) [[likely]] {
      return put({prefix.value | uint64_t{kPairs[number]} << prefix.count, prefix.count + 2 * pair_count + 1});
    }
    put(prefix);
    while (pair_count-- > 0) put({(number >> pair_count & 1) << 1 | 1, 2});
    put({0, 1});
  }

  size_t min_match_;
  uint64_t offset_low_bits_;
  Bits pending_{0, 0};
};

// Byte codes, which suit a context model behind them:
//
//   literals   00xxxxxx, then x + 1 bytes
//   match      kkxxxxxx with k > 0, then offset - 1 in k + 1 big-endian bytes; its length is min_match + x
class ByteCodeWriter {
 public:
  // With a larger min_match, some lengths cannot be split into codes.
  static constexpr int kLargestMinMatch = 64;

  explicit ByteCodeWriter(const MethodArguments& arguments) : min_match_(arguments.min_match()) {}

  // A farther match has to pay for its longer offset.
  size_t shortest_match(size_t offset) const { return min_match_ + (offset > 0xFFFF) + (offset > 0xFFFFFF); }

  void write_literals(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t count = std::min(bytes.size(), kMaxField + 1);
      *out++ = static_cast<uint8_t>(count - 1);
      out = std::copy_n(bytes.data(), count, out);
      bytes = bytes.subspan(count);
    }
  }

  void write_match(size_t length, size_t offset) {
    const auto distance = static_cast<uint32_t>(offset - 1);
    const size_t offset_bytes = 2 + (distance > 0xFFFF) + (distance > 0xFFFFFF);
    const size_t longest = min_match_ + kMaxField;
    while (length > 0) {
      const size_t piece = length > longest ? std::min(longest, length - min_match_) : length;
      *out++ = static_cast<uint8_t>((offset_bytes - 1) << 6 | (piece - min_match_));
      store_big_endian(out, distance << 8 * (sizeof distance - offset_bytes));
      out += offset_bytes;
      length -= piece;
    }
  }

  void finish() {}

  uint8_t* out = nullptr;

 private:
  static constexpr size_t kMaxField = 63;

  size_t min_match_;
};

}  // namespace engine
