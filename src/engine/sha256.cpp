/*
 * Folds 64-byte blocks into the eight-word SHA-256 state, with a portable function and a SHA-NI
 * one that give the same result. block_function picks between them by the requested path and the
 * CPU, and ShaDigest then passes whole blocks to its choice. Both keep just the last 16 words of
 * the message schedule and share one table of round constants. The state is read at the start of a
 * call and written back for the next, so blocks must arrive in message order.
 */
#include "engine/sha256.h"

#include <immintrin.h>

#include <bit>

namespace engine {
namespace {

using State = Sha256Algorithm::State;

// The first 32 fraction bits of the cube roots of the first 64 primes.
alignas(16) constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// The small sigmas expand the message schedule and end in a plain shift, which drops bits; the big
// ones serve the rounds and only rotate.
uint32_t small_sigma0(uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
uint32_t small_sigma1(uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
uint32_t big_sigma0(uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
uint32_t big_sigma1(uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }

void process_blocks_portably(State& state, const uint8_t* blocks, size_t block_count) {
  for (; block_count > 0; --block_count, blocks += 64) {
    std::array<uint32_t, 16> words;
    auto [a, b, c, d, e, f, g, h] = state;
#pragma GCC unroll 64
    for (int round = 0; round < 64; ++round) {
      uint32_t& word = words[round % 16];
      // From round 16 on the slot still holds the word of 16 rounds before. Round 16 thus adds
      // word 0, word 9 and the sigmas of words 1 and 14.
      word = round < 16 ? load_big_endian<uint32_t>(blocks + 4 * round)
                        : word + small_sigma0(words[(round + 1) % 16]) + words[(round + 9) % 16] +
                              small_sigma1(words[(round + 14) % 16]);
      // The term in e, f and g takes f where e has a set bit and g elsewhere.
      const uint32_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + kRoundConstants[round] + word;
      // The term in a, b and c is their bitwise majority.
      const uint32_t t2 = big_sigma0(a) + ((a & b) | (c & (a | b)));
      // The shift runs from h up to a, so that each variable is read before it is overwritten; t1
      // and t2 must be computed before it starts.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d,
             state[4] + e, state[5] + f, state[6] + g, state[7] + h};
  }
}

// Four more words of the message schedule from the last sixteen, oldest first.
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline __m128i next_words(__m128i w0, __m128i w4, __m128i w8,
                                                                            __m128i w12) {
  // For words 16 to 19, msg1 combines words 0-3 with the sigmas of words 1-4, and alignr cuts
  // words 9-12 out of w8 and w12. msg2 adds the remaining sigma, for which words 18 and 19 need
  // the new words 16 and 17.
  return _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w0, w4), _mm_alignr_epi8(w12, w8, 4)), w12);
}

[[gnu::target("sha,sse4.1")]] void process_blocks_with_sha_ni(State& state, const uint8_t* blocks, size_t block_count) {
  // Swaps bytes within each word but keeps the word order, since the round instruction takes the
  // earlier words from the low half.
  const __m128i swap_word_bytes = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  // Indexing through this pointer is an aligned load, so the table needs its 16-byte alignment.
  const auto* constants = reinterpret_cast<const __m128i*>(kRoundConstants.data());
  // The round instruction wants the state split this way, with a and c in the top lanes.
  __m128i abef = _mm_set_epi32(state[0], state[1], state[4], state[5]);
  __m128i cdgh = _mm_set_epi32(state[2], state[3], state[6], state[7]);
  for (; block_count > 0; --block_count, blocks += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i words[4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      words[group % 4] =
          group < 4
              ? _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks) + group), swap_word_bytes)
              : next_words(words[group % 4], words[(group + 1) % 4], words[(group + 2) % 4], words[(group + 3) % 4]);
      const __m128i input = _mm_add_epi32(words[group % 4], constants[group]);
      // Two rounds turn the old abef into the new cdgh, so only the other half has to be computed.
      // After this line the two variables have swapped roles, and the next line swaps them back.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
      // The instruction reads the low two words of its input, so the upper two are moved down for
      // rounds three and four of the group.
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_unpackhi_epi64(input, input));
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  auto* halves = reinterpret_cast<__m128i*>(state.data());
  // The unpacked lanes read d, c, b, a from the bottom up; the shuffle reverses them into the
  // order of the state. The next line does so for h, g, f, e.
  _mm_storeu_si128(halves, _mm_shuffle_epi32(_mm_unpackhi_epi64(cdgh, abef), _MM_SHUFFLE(0, 1, 2, 3)));
  _mm_storeu_si128(halves + 1, _mm_shuffle_epi32(_mm_unpacklo_epi64(cdgh, abef), _MM_SHUFFLE(0, 1, 2, 3)));
}

}  // namespace

Sha256Algorithm::BlockFunction Sha256Algorithm::block_function(CodePath path) {
  return path == CodePath::kFastest && cpu_features().sha ? process_blocks_with_sha_ni : process_blocks_portably;
}

}  // namespace engine
