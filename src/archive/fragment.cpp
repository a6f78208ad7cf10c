#include "archive/fragment.h"

#include <algorithm>

#include "foundation/text.h"

namespace {

// The odd one keeps all history in the hash, the even one shifts it out: the hash covers the last 32 surprises.
constexpr uint32_t kPredictedFactor = 314159265;
constexpr uint32_t kSurpriseFactor = 271828182;

constexpr uint8_t kX86Move = 0x8B;

// What the n-th table entry with the same value takes from the redundancy, in units of 2^-15 of the size.
constexpr auto kDiscount = [] {
  std::array<uint8_t, 256> discount{};
  for (size_t n = 0; n < discount.size(); ++n) discount[n] = 160 / (n + 1);
  return discount;
}();

// Above 0 for a pair of bytes that is typical of text, below for one that text cannot hold.
int text_evidence(uint8_t first, uint8_t second) {
  if (second == 0) return 0;
  const auto character = static_cast<char>(first);
  if (is_letter(character) || is_digit(character) || character == '.' || character == ',') return second == ' ';
  const bool is_control = first < ' ' && first != '\t' && first != '\n' && first != '\r';
  const bool is_broken_utf8 = first >= 0xF0 || (first >= 0xC0 && (second & 0xC0) != 0x80);
  return is_control || is_broken_utf8 ? -1 : 0;
}

// Keeps the optimiser from folding the value back into a longer chain of operations.
uint32_t opaque(uint32_t value) {
  asm("" : "+r"(value));
  return value;
}

}  // namespace

// Every byte that is added passes through this loop.
size_t FragmentCutter::roll(const uint8_t* bytes, size_t count, uint32_t stop_below) {
  uint32_t hash = hash_;
  uint32_t hits = hits_;
  size_t previous = previous_;
  size_t taken = 0;
  // Takes the next byte, and returns the factor that it calls for.
  const auto take_byte = [&] {
    const size_t byte = bytes[taken++];
    const uint32_t hit = o1_[previous] == byte;
    o1_[previous] = static_cast<uint8_t>(byte);
    previous = byte;
    hits += hit;
    // No branch: on real data it would be mispredicted all the time.
    return kSurpriseFactor + (-hit & (kPredictedFactor - kSurpriseFactor));
  };
  // Each byte makes the hash (hash + byte + 1) * factor. Multiplied out over two bytes, the next round waits for one
  // multiplication instead of two.
  while (taken < count) {
    const uint32_t first_factor = take_byte();
    const uint32_t sum = hash + static_cast<uint32_t>(previous + 1);
    hash = sum * first_factor;
    if (hash < stop_below || taken == count) [[unlikely]]
      break;
    const uint32_t second_factor = take_byte();
    hash = sum * opaque(first_factor * second_factor) + opaque(static_cast<uint32_t>(previous + 1) * second_factor);
    if (hash < stop_below) [[unlikely]]
      break;
  }
  hash_ = hash;
  hits_ = hits;
  previous_ = static_cast<uint8_t>(previous);
  size_ += static_cast<uint32_t>(taken);
  return taken;
}

size_t FragmentCutter::take_until_cut(const uint8_t* bytes, size_t count) {
  size_t taken = 0;
  while (taken < count && !is_complete()) {
    const bool is_short = size_ < limits_.min_fragment;
    const size_t room = (is_short ? limits_.min_fragment : limits_.max_fragment) - size_;
    taken += roll(bytes + taken, std::min(count - taken, room), is_short ? 0 : limits_.cut_threshold);
  }
  return taken;
}

void FragmentCutter::take_all(const uint8_t* bytes, size_t count) { roll(bytes, count, 0); }

void FragmentCutter::reset() {
  o1_.fill(0);
  hash_ = hits_ = size_ = previous_ = 0;
}

FragmentTraits estimate_traits(const Order1Table& o1, uint32_t size, uint32_t hits) {
  std::array<uint8_t, 256> seen{};
  int64_t skew = size;
  int text = 0;
  int x86 = 0;
  for (size_t first = 0; first < o1.size(); ++first) {
    const uint8_t second = o1[first];
    if (seen[second] != UINT8_MAX) skew -= (kDiscount[seen[second]++] * int64_t{size}) >> 15;
    text += text_evidence(static_cast<uint8_t>(first), second);
    x86 += second == kX86Move;
  }
  const auto by_skew = static_cast<uint32_t>(size == 0 ? skew : skew * skew / size);
  const auto by_unused_bytes = static_cast<uint32_t>((seen[0] * uint64_t{size}) >> 8);
  return {.redundancy = std::max({hits, by_unused_bytes, by_skew}), .is_text = text > 2, .is_x86 = x86 > 4};
}
