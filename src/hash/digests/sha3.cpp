/*
 * Absorbs input by XORing 136-byte blocks into 25 lanes and permuting them after each block. The
 * tables for the permutation are worked out at compile time. The digest comes from a padded copy,
 * so the hasher itself can go on absorbing.
 */
#include "hash/digests/sha3.h"

#include <bit>
#include <utility>

#include "engine/byte_order.h"
#include "foundation/numbers.h"

namespace {

using Lanes = std::array<uint64_t, 25>;  // lane (x, y) is at x + 5y

constexpr size_t kDigestSize = 32;
constexpr int kRounds = 24;

constexpr auto kRoundConstants = [] {
  std::array<uint64_t, kRounds> constants{};
  unsigned shift_register = 1;
  for (uint64_t& constant : constants) {
    for (int bit = 0; bit < 7; ++bit) {
      // The seven bits of a round land at positions 0, 1, 3, 7, 15, 31 and 63. The register starts
      // at 1, so the first constant is 1.
      constant |= uint64_t{shift_register & 1} << ((1 << bit) - 1);
      shift_register = shift_register << 1 ^ (shift_register & 0x80 ? 0x171 : 0);
    }
  }
  return constants;
}();

constexpr auto kRotations = [] {
  std::array<int, 25> rotations{};
  // Lane (1, 0) gets 1, then (0, 2) gets 3, and so on. The walk never reaches lane (0, 0), which
  // keeps 0.
  for (int t = 0, x = 1, y = 0; t < 24; ++t) {
    rotations[x + 5 * y] = (t + 1) * (t + 2) / 2 % 64;
    x = std::exchange(y, (2 * x + 3 * y) % 5);
  }
  return rotations;
}();

// The two arguments must be different arrays, since out is written while in is still being read.
[[gnu::always_inline]] inline void run_round(const Lanes& in, Lanes& out, uint64_t round_constant) {
  uint64_t parity[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) parity[x] = in[x] ^ in[x + 5] ^ in[x + 10] ^ in[x + 15] ^ in[x + 20];
  uint64_t theta[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) theta[x] = parity[(x + 4) % 5] ^ std::rotl(parity[(x + 1) % 5], 1);

#pragma GCC unroll 5
  for (int y = 0; y < 5; ++y) {
    uint64_t row[5];  // after rho and pi
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      const int column = (x + 3 * y) % 5;
      row[x] = std::rotl(in[column + 5 * x] ^ theta[column], kRotations[column + 5 * x]);
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) out[x + 5 * y] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
  }
  out[0] ^= round_constant;
}

// Keccak-f[1600].
void permute(Lanes& lanes) {
  Lanes other;
  // Rounds go in pairs so that the result ends in lanes without a copy, which needs an even
  // kRounds.
  for (int round = 0; round < kRounds; round += 2) {
    run_round(lanes, other, kRoundConstants[round]);
    run_round(other, lanes, kRoundConstants[round + 1]);
  }
}

}  // namespace

void Sha3Hasher::update(const void* bytes, size_t count) {
  buffer_.feed(bytes, count, [this](const uint8_t* block) {
    for (size_t i = 0; i < kBlockSize / 8; ++i) state_[i] ^= engine::load_little_endian<uint64_t>(block + 8 * i);
    permute(state_);
  });
}

std::string Sha3Hasher::hex_digest() const {
  const size_t size = buffer_.padding_size(1);
  std::array<uint8_t, kBlockSize> padding{0x06};
  // OR, not assignment: when the padding is one byte, both marks share it as 0x86.
  padding[size - 1] |= 0x80;

  Sha3Hasher padded = *this;
  padded.update(padding.data(), size);
  return format_hex_bytes({reinterpret_cast<const uint8_t*>(padded.state_.data()), kDigestSize});
}
