/*
 * Folds 64-byte blocks into the five-word SHA-1 state, once in portable C++ and once with the
 * SHA-NI instructions. ShaDigest asks for one of the two functions when it is constructed and
 * hands it whole blocks; buffering and padding stay there. Both functions load the state, add the
 * result of each block to it and store it back, so successive calls continue one message and a
 * block count of zero leaves the state as it was.
 */
#include "engine/sha1.h"

#include <immintrin.h>

#include <bit>

namespace engine {
namespace {

using State = Sha1Algorithm::State;

// The round function plus the round constant.
uint32_t mix(int round, uint32_t b, uint32_t c, uint32_t d) {
  // A bit of b selects the bit of c where it is set and that of d where it is clear, without a
  // branch.
  if (round < 20) return (d ^ (b & (c ^ d))) + 0x5A827999;
  if (round < 40) return (b ^ c ^ d) + 0x6ED9EBA1;
  if (round < 60) return ((b & c) | (d & (b | c))) + 0x8F1BBCDC;
  return (b ^ c ^ d) + 0xCA62C1D6;
}

void process_blocks_portably(State& state, const uint8_t* blocks, size_t block_count) {
  for (; block_count > 0; --block_count, blocks += 64) {
    std::array<uint32_t, 16> words;
    auto [a, b, c, d, e] = state;
#pragma GCC unroll 80
    for (int round = 0; round < 80; ++round) {
      // Sixteen slots serve all 80 rounds, as a new word needs nothing older than 16 rounds. In
      // round 16 the slot still holds word 0, which is combined with words 2, 8 and 13.
      uint32_t& word = words[round % 16];
      word = round < 16
                 ? load_big_endian<uint32_t>(blocks + 4 * round)
                 : std::rotl(word ^ words[(round + 2) % 16] ^ words[(round + 8) % 16] ^ words[(round + 13) % 16], 1);
      const uint32_t next = std::rotl(a, 5) + mix(round, b, c, d) + e + word;
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = next;
    }
    state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d, state[4] + e};
  }
}

// The working values of one block under SHA-NI, which takes the 80 rounds in 20 groups of four.
struct Registers {
  __m128i abcd;
  __m128i e;         // before the first group e itself, then the abcd from which the next e follows
  __m128i words[4];  // the last 16 words of the message schedule
};

// The 20 rounds that share one round function.
template <int kStage>
[[gnu::target("sha,sse4.1"), gnu::always_inline]] inline void run_stage(Registers& r) {
#pragma GCC unroll 5
  for (int group = 5 * kStage; group < 5 * kStage + 5; ++group) {
    __m128i& words = r.words[group % 4];
    if (group >= 4) {
      // In group 4 the four slots hold words 0-3, 4-7, 8-11 and 12-15. The last instruction also
      // resolves the dependence of word 19 on word 16, which is made in the same step.
      const __m128i partial = _mm_sha1msg1_epu32(words, r.words[(group + 1) % 4]);
      words = _mm_sha1msg2_epu32(_mm_xor_si128(partial, r.words[(group + 2) % 4]), r.words[(group + 3) % 4]);
    }
    // After four rounds e is the earlier a rotated by 30, which sha1nexte derives from the saved
    // abcd. Group 0 has no earlier group, so it adds e as it is.
    const __m128i input = group == 0 ? _mm_add_epi32(r.e, words) : _mm_sha1nexte_epu32(r.e, words);
    r.e = r.abcd;
    r.abcd = _mm_sha1rnds4_epu32(r.abcd, input, kStage);
  }
}

[[gnu::target("sha,sse4.1")]] void process_blocks_with_sha_ni(State& state, const uint8_t* blocks, size_t block_count) {
  // Reversing all 16 bytes turns each word into native order and also puts the first word in the
  // top lane, where the SHA-1 instructions expect it.
  const __m128i reverse_bytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_set_epi32(state[0], state[1], state[2], state[3]);
  __m128i e = _mm_set_epi32(state[4], 0, 0, 0);
  for (; block_count > 0; --block_count, blocks += 64) {
    Registers r{abcd, e, {}};
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      r.words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks) + i), reverse_bytes);
    }
    run_stage<0>(r);
    run_stage<1>(r);
    run_stage<2>(r);
    run_stage<3>(r);
    // r.e holds abcd from before the last group, so this both derives the final e and adds the e
    // that the block began with.
    e = _mm_sha1nexte_epu32(r.e, e);
    abcd = _mm_add_epi32(abcd, r.abcd);
  }
  // Word a sits in the top lane but belongs at the lowest address, hence the reversal.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(abcd, _MM_SHUFFLE(0, 1, 2, 3)));
  state[4] = _mm_extract_epi32(e, 3);
}

}  // namespace

Sha1Algorithm::BlockFunction Sha1Algorithm::block_function(CodePath path) {
  return path == CodePath::kFastest && cpu_features().sha ? process_blocks_with_sha_ni : process_blocks_portably;
}

}  // namespace engine
