/*
 * Runs each 64-byte block through a ten-round cipher keyed by the current state, then XORs the
 * block and the cipher's output into that state. Substitution and mixing are merged into tables
 * built at compile time, which serve both the key schedule and the cipher. The digest comes from a
 * padded copy, so the hasher can go on.
 */
#include "hash/digests/whirlpool.h"

#include <bit>

#include "engine/byte_order.h"
#include "foundation/numbers.h"

namespace {

using Rows = std::array<uint64_t, 8>;  // column 0 is the lowest byte of a row

constexpr int kRounds = 10;
constexpr size_t kLengthSize = 32;

// The standard builds the S-box from two boxes of four bits.
constexpr auto kSubstitution = [] {
  constexpr uint8_t kE[16] = {1, 11, 9, 12, 13, 6, 15, 3, 14, 8, 7, 4, 10, 2, 5, 0};
  constexpr uint8_t kR[16] = {7, 12, 11, 13, 14, 4, 9, 15, 6, 3, 8, 10, 2, 5, 1, 0};
  std::array<uint8_t, 16> inverse_e{};
  for (uint8_t i = 0; i < 16; ++i) inverse_e[kE[i]] = i;

  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    const int high = kE[i >> 4];
    const int low = inverse_e[i & 15];
    // For i = 0, high is 1 and low is 15, so kR[14] = 1 is XORed into both: kE[0] = 1 and
    // inverse_e[14] = 8 give 0x18.
    box[i] = static_cast<uint8_t>(kE[high ^ kR[high ^ low]] << 4 | inverse_e[low ^ kR[high ^ low]]);
  }
  return box;
}();

constexpr uint64_t multiply_in_field(unsigned a, unsigned b) {
  unsigned product = 0;
  // Shift and add, reducing a whenever it outgrows eight bits: 0x80 times 2 is 0x100 ^ 0x11D =
  // 0x1D.
  for (; b != 0; b >>= 1, a = a << 1 ^ (a & 0x80 ? 0x11D : 0)) product ^= b & 1 ? a : 0;
  return product;
}

// What a byte in each column contributes to its row, once substituted and mixed.
constexpr auto kMixed = [] {
  constexpr unsigned kCirculant[8] = {1, 1, 4, 1, 8, 5, 2, 9};
  std::array<std::array<uint64_t, 256>, 8> tables{};
  for (int byte = 0; byte < 256; ++byte) {
    uint64_t row = 0;
    for (int i = 0; i < 8; ++i) row |= multiply_in_field(kSubstitution[byte], kCirculant[i]) << 8 * i;
    for (int column = 0; column < 8; ++column) tables[column][byte] = std::rotl(row, 8 * column);
  }
  return tables;
}();

[[gnu::always_inline]] inline Rows run_round(const Rows& rows, Rows key) {
#pragma GCC unroll 8
  for (int row = 0; row < 8; ++row) {
#pragma GCC unroll 8
    // The key is a copy that gathers the output, so the round key is added along the way. The byte
    // in column c of row r goes to row r + c, wrapping at 8.
    for (int column = 0; column < 8; ++column) key[(row + column) % 8] ^= kMixed[column][rows[row] >> 8 * column & 255];
  }
  return key;
}

void compress(Rows& state, const uint8_t* block) {
  Rows key = state;
  for (size_t i = 0; i < state.size(); ++i) state[i] ^= engine::load_little_endian<uint64_t>(block + 8 * i);
  Rows cipher = state;
  for (int round = 0; round < kRounds; ++round) {
    // The round constant is eight successive S-box bytes in row 0, with the other rows zero. The
    // key must advance before the cipher uses it.
    key = run_round(key, {engine::load_little_endian<uint64_t>(&kSubstitution[8 * round])});
    cipher = run_round(cipher, key);
  }
  // The state already holds itself XORed with the block, so this adds the last of the three terms.
  for (size_t i = 0; i < state.size(); ++i) state[i] ^= cipher[i];
}

}  // namespace

void WhirlpoolHasher::update(const void* bytes, size_t count) {
  buffer_.feed(bytes, count, [this](const uint8_t* block) { compress(state_, block); });
}

std::string WhirlpoolHasher::hex_digest() const {
  const uint64_t bit_count = buffer_.total() * 8;
  const size_t size = buffer_.padding_size(1 + kLengthSize);
  // The marker and the length field take 33 bytes, which may not fit in the current block, hence
  // room for two. Only the last 8 bytes of the length are written; the rest stay zero.
  std::array<uint8_t, 2 * kBlockSize> padding{0x80};
  engine::store_big_endian(&padding[size - sizeof bit_count], bit_count);

  WhirlpoolHasher padded = *this;
  padded.update(padding.data(), size);
  return format_hex_bytes(std::bit_cast<std::array<uint8_t, 64>>(padded.state_));
}
