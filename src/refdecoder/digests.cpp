/*
 * Computes SHA-1 and SHA-256 with one shared template, whose number of state words selects the
 * start() and process_block() overloads. write() cuts the data into 64-byte blocks and holds back
 * an unfinished one, so a message may arrive in pieces of any size. result() pads the message
 * through write(), returns the digest and resets the object for the next message.
 */
#include "refdecoder/digests.h"

#include <algorithm>
#include <bit>

namespace refdecoder {
namespace {

using Sha1State = std::array<uint32_t, 5>;
using Sha256State = std::array<uint32_t, 8>;

// Bit by bit, x picks y where it is 1 and z where it is 0.
constexpr uint32_t choose(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t majority(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

// The first 32 fractional bits of the square or cube roots of the first primes, which is how SHA-256 defines its
// constants.
template <size_t kCount>
constexpr std::array<uint32_t, kCount> prime_root_fractions(int degree) {
  std::array<uint32_t, kCount> fractions{};
  size_t found = 0;
  for (int candidate = 2; found < kCount; ++candidate) {
    // The smallest divisor above 1 is the candidate itself only for a prime.
    int divisor = 2;
    while (candidate % divisor != 0) ++divisor;
    if (divisor != candidate) continue;

    double root = candidate;
    for (int step = 0; step < 32; ++step) {  // Newton's method
      root = ((degree - 1) * root + candidate / (degree == 2 ? root : root * root)) / degree;
    }
    // The narrowing to 32 bits drops the whole part of the root: the square root of 2, 1.41421356,
    // leaves 0x6A09E667.
    fractions[found++] = static_cast<uint32_t>(static_cast<uint64_t>(root * 0x1p32));
  }
  return fractions;
}

constexpr auto kSha256Rounds = prime_root_fractions<64>(3);
constexpr auto kSha256Start = prime_root_fractions<8>(2);
constexpr Sha1State kSha1Start = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

void start(Sha1State& state) { state = kSha1Start; }
void start(Sha256State& state) { state = kSha256Start; }

constexpr uint32_t sha1_round_term(int round, uint32_t b, uint32_t c, uint32_t d) {
  if (round < 20) return choose(b, c, d) + 0x5A827999;
  if (round < 40) return (b ^ c ^ d) + 0x6ED9EBA1;
  if (round < 60) return majority(b, c, d) + 0x8F1BBCDC;
  return (b ^ c ^ d) + 0xCA62C1D6;
}

void process_block(Sha1State& state, const uint8_t* block) {
  uint32_t schedule[16];
  auto [a, b, c, d, e] = state;
#pragma GCC unroll 80
  for (int t = 0; t < 80; ++t) {
    // Sixteen words are enough, since the formula looks back no further: before it is overwritten,
    // this entry still holds the word of 16 rounds ago.
    uint32_t& word = schedule[t % 16];
    word = t < 16 ? ref_read_u32_be(block + 4 * t)
                  : std::rotl(schedule[(t - 3) % 16] ^ schedule[(t - 8) % 16] ^ schedule[(t - 14) % 16] ^ word, 1);
    const uint32_t sum = std::rotl(a, 5) + sha1_round_term(t, b, c, d) + e + word;
    // Assigned from e to a, so that each variable takes its neighbour's old value.
    e = d, d = c, c = std::rotl(b, 30), b = a, a = sum;
  }
  state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d, state[4] + e};
}

void process_block(Sha256State& state, const uint8_t* block) {
  using std::rotr;
  uint32_t schedule[64];
  for (int t = 0; t < 16; ++t) schedule[t] = ref_read_u32_be(block + 4 * t);
  for (int t = 16; t < 64; ++t) {
    const uint32_t far = schedule[t - 15];
    const uint32_t near = schedule[t - 2];
    schedule[t] = schedule[t - 16] + (rotr(far, 7) ^ rotr(far, 18) ^ (far >> 3)) + schedule[t - 7] +
                  (rotr(near, 17) ^ rotr(near, 19) ^ (near >> 10));
  }

  auto [a, b, c, d, e, f, g, h] = state;
#pragma GCC unroll 8
  for (int t = 0; t < 64; ++t) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + choose(e, f, g) + kSha256Rounds[t] + schedule[t];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + majority(a, b, c);
    // The same shift by one place; e must be set before d is overwritten.
    h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  const Sha256State added = {a, b, c, d, e, f, g, h};
  for (size_t i = 0; i < state.size(); ++i) state[i] += added[i];
}

}  // namespace

template <size_t kWords>
void RefSHA<kWords>::reset() {
  start(state_);
  length_ = 0;
}

template <size_t kWords>
void RefSHA<kWords>::write(Bytes data) {
  while (!data.empty()) {
    const size_t held = length_ % kBlockSize;
    const size_t taken = std::min(kBlockSize - held, data.size());
    // A full block can be taken only when nothing is held back, so it is processed in place,
    // without a copy. With 60 bytes held, 10 new ones are split into 4, which complete the block,
    // and 6, which wait.
    if (taken == kBlockSize) {
      process_block(state_, data.data());
    } else {
      std::copy_n(data.begin(), taken, unfinished_.begin() + held);
      if (held + taken == kBlockSize) process_block(state_, unfinished_.data());
    }
    length_ += taken;
    data = data.subspan(taken);
  }
}

template <size_t kWords>
auto RefSHA<kWords>::result() -> Digest {
  static constexpr std::array<uint8_t, kBlockSize> kPadding = {0x80};
  std::array<uint8_t, 8> bit_count;
  // The message's length in bits, high word first. It is recorded before the padding is written,
  // as write() adds to length_.
  ref_write_u32_be(static_cast<uint32_t>(length_ >> 29), &bit_count[0]);
  ref_write_u32_be(static_cast<uint32_t>(length_ << 3), &bit_count[4]);
  // Leaves exactly 8 bytes of the last block for the length. A message of 3 bytes gets 53 bytes of
  // padding; one of 56 gets 64 and so another block. There is at least one byte, so the 0x80 mark
  // is always written.
  write(Bytes(kPadding).first(kBlockSize - (length_ + bit_count.size()) % kBlockSize));
  write(bit_count);

  Digest digest;
  for (size_t i = 0; i < kWords; ++i) ref_write_u32_be(state_[i], &digest[4 * i]);
  reset();
  return digest;
}

// The members are defined in this source file, so both sizes have to be instantiated here for
// other files to link to them.
template class RefSHA<5>;
template class RefSHA<8>;

}  // namespace refdecoder
