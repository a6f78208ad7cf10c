#include "hash/crc32.h"

#include <immintrin.h>

#include <array>

#include "engine/byte_order.h"

// Both CRCs are reflected: bit 31 of a word is the coefficient of x^0. A "remainder" here is the running value without
// the inversion that the standards apply before and after.
namespace {

constexpr uint32_t kIeee = 0xEDB88320;
constexpr uint32_t kCastagnoli = 0x82F63B78;
constexpr uint32_t kOne = 0x80000000;

template <uint32_t kPolynomial>
constexpr uint32_t times_x(uint32_t value) {
  return value >> 1 ^ (kPolynomial & -(value & 1));
}

template <uint32_t kPolynomial>
constexpr uint32_t multiply(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (; a != 0; a <<= 1, b = times_x<kPolynomial>(b)) product ^= b & -(a >> 31);
  return product;
}

// Entry k is x^(8 * 2^k): the factor by which 2^k zero bytes multiply a remainder.
template <uint32_t kPolynomial>
constexpr auto kZeroRunFactors = [] {
  std::array<uint32_t, 64> factors{kOne >> 8};
  for (size_t k = 1; k < factors.size(); ++k) factors[k] = multiply<kPolynomial>(factors[k - 1], factors[k - 1]);
  return factors;
}();

template <uint32_t kPolynomial>
constexpr uint32_t append_zeros(uint32_t remainder, uint64_t count) {
  for (size_t k = 0; count != 0; ++k, count >>= 1) {
    if (count & 1) remainder = multiply<kPolynomial>(remainder, kZeroRunFactors<kPolynomial>[k]);
  }
  return remainder;
}

// Table k holds the remainder of each byte followed by k zero bytes.
template <uint32_t kPolynomial>
constexpr auto kSlices = [] {
  std::array<std::array<uint32_t, 256>, 16> tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t remainder = byte;
    for (auto& table : tables) {
      for (int bit = 0; bit < 8; ++bit) remainder = times_x<kPolynomial>(remainder);
      table[byte] = remainder;
    }
  }
  return tables;
}();

template <uint32_t kPolynomial>
uint32_t update_by_tables(uint32_t remainder, const uint8_t* bytes, size_t count) {
  const auto& tables = kSlices<kPolynomial>;
  for (; count >= 16; bytes += 16, count -= 16) {
    const uint64_t low = engine::load_little_endian<uint64_t>(bytes) ^ remainder;
    const uint64_t high = engine::load_little_endian<uint64_t>(bytes + 8);
    remainder = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) remainder ^= tables[15 - i][low >> 8 * i & 255] ^ tables[7 - i][high >> 8 * i & 255];
  }
  for (; count > 0; ++bytes, --count) remainder = remainder >> 8 ^ tables[0][(remainder ^ *bytes) & 255];
  return remainder;
}

// Folding: 16 bytes times x^(8 * distance) are congruent to 16 other bytes, which can be XORed into the data that far
// ahead without changing its remainder. Several lanes hide the latency of the multiplication.
constexpr size_t kLaneSize = sizeof(__m128i);
constexpr size_t kLanes = 8;
constexpr size_t kStride = kLanes * kLaneSize;

// One factor for each half of a lane. The carry-less product of reflected words comes out one place short, and a
// 32-bit factor in a 64-bit word stands 32 places higher: hence the shift and the four bytes.
template <uint32_t kPolynomial, size_t kDistance>
__m128i folding_factors() {
  constexpr int64_t kForLowHalf = int64_t{append_zeros<kPolynomial>(kOne, kDistance + 4)} << 1;
  constexpr int64_t kForHighHalf = int64_t{append_zeros<kPolynomial>(kOne, kDistance - 4)} << 1;
  return _mm_set_epi64x(kForHighHalf, kForLowHalf);
}

[[gnu::target("pclmul")]] __m128i fold_into(__m128i ahead, __m128i lane, __m128i factors) {
  return ahead ^ _mm_clmulepi64_si128(lane, factors, 0x00) ^ _mm_clmulepi64_si128(lane, factors, 0x11);
}

__m128i load_lane(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

// Needs at least kStride bytes.
template <uint32_t kPolynomial>
[[gnu::target("pclmul")]] uint32_t update_by_folding(uint32_t remainder, const uint8_t* bytes, size_t count) {
  const __m128i by_stride = folding_factors<kPolynomial, kStride>();
  const __m128i by_lane = folding_factors<kPolynomial, kLaneSize>();

  __m128i lanes[kLanes];
#pragma GCC unroll 8
  for (size_t i = 0; i < kLanes; ++i) lanes[i] = load_lane(bytes + i * kLaneSize);
  lanes[0] ^= _mm_cvtsi32_si128(static_cast<int>(remainder));
  for (bytes += kStride, count -= kStride; count >= kStride; bytes += kStride, count -= kStride) {
#pragma GCC unroll 8
    for (size_t i = 0; i < kLanes; ++i) lanes[i] = fold_into(load_lane(bytes + i * kLaneSize), lanes[i], by_stride);
  }

  __m128i last = lanes[0];
#pragma GCC unroll 8
  for (size_t i = 1; i < kLanes; ++i) last = fold_into(lanes[i], last, by_lane);
  for (; count >= kLaneSize; bytes += kLaneSize, count -= kLaneSize) last = fold_into(load_lane(bytes), last, by_lane);
  remainder = update_by_tables<kPolynomial>(0, reinterpret_cast<const uint8_t*>(&last), kLaneSize);
  return update_by_tables<kPolynomial>(remainder, bytes, count);
}

template <uint32_t kPolynomial>
uint32_t update(uint32_t previous, const void* data, size_t count, engine::CodePath path) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (count >= kStride && path == engine::CodePath::kFastest && engine::cpu_features().pclmul) {
    return ~update_by_folding<kPolynomial>(~previous, bytes, count);
  }
  return ~update_by_tables<kPolynomial>(~previous, bytes, count);
}

}  // namespace

uint32_t crc32_update(const void* bytes, size_t count, uint32_t previous, engine::CodePath path) {
  return update<kIeee>(previous, bytes, count, path);
}

uint32_t crc32c_update(uint32_t previous, const void* bytes, size_t count, engine::CodePath path) {
  return update<kCastagnoli>(previous, bytes, count, path);
}

uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, uint64_t len2) { return append_zeros<kIeee>(crc1, len2) ^ crc2; }

uint32_t crc32_of_zeros(uint64_t count) { return ~append_zeros<kIeee>(~uint32_t{0}, count); }
