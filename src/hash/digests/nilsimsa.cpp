/*
 * Computes a 256-bit digest that stays similar for similar inputs. update() sorts trigrams from a
 * sliding window of five bytes into 256 counters, carrying the last four bytes over between calls,
 * and hex_digest() sets a bit for each counter above the average.
 */
#include "hash/digests/nilsimsa.h"

#include <span>

#include "foundation/numbers.h"

namespace {

constexpr auto kTransitions = [] {
  std::array<uint8_t, 256> table{};
  std::array<bool, 256> used{};
  int value = 0;
  for (uint8_t& entry : table) {
    // From 0 the values run 2, 214, 158, then 366 - 255 = 111. Values already used are stepped
    // over, so the table is a permutation.
    value = (53 * value + 1) % 256 * 2;
    if (value > 255) value -= 255;
    while (used[value]) value = (value + 1) % 256;
    used[value] = true;
    entry = static_cast<uint8_t>(value);
  }
  return table;
}();
static_assert(kTransitions[0] == 0x02 && kTransitions[3] == 0x6F);

uint8_t trigram_class(uint8_t a, uint8_t b, uint8_t c, int k) {
  return static_cast<uint8_t>((kTransitions[(a + k) & 255] ^ kTransitions[b] * (2 * k + 1)) +
                              kTransitions[c ^ kTransitions[k]]);
}

}  // namespace

void NilsimsaHasher::update(const void* bytes, size_t count) {
  uint32_t window = window_;
  uint64_t length = length_;
  for (const uint8_t byte : std::span(static_cast<const uint8_t*>(bytes), count)) {
    // p1 is the byte just before this one, p4 the one four back.
    const uint8_t p1 = window, p2 = window >> 8, p3 = window >> 16, p4 = window >> 24;
    if (length >= 2) ++counts_[trigram_class(byte, p1, p2, 0)];
    if (length >= 3) {
      ++counts_[trigram_class(byte, p1, p3, 1)];
      ++counts_[trigram_class(byte, p2, p3, 2)];
    }
    if (length >= 4) {
      ++counts_[trigram_class(byte, p1, p4, 3)];
      ++counts_[trigram_class(byte, p2, p4, 4)];
      ++counts_[trigram_class(byte, p3, p4, 5)];
      ++counts_[trigram_class(p4, p1, byte, 6)];
      ++counts_[trigram_class(p4, p3, byte, 7)];
    }
    window = window << 8 | byte;
    ++length;
  }
  window_ = window;
  length_ = length;
}

std::string NilsimsaHasher::hex_digest() const {
  // The third byte adds 1 trigram, the fourth 3 and each later one 8, so 5 bytes give 12 = 8 * 5 -
  // 28. Below 4 bytes the subtraction would wrap around.
  const uint64_t average = length_ < 5 ? 0 : (8 * length_ - 28) / counts_.size();
  std::array<uint8_t, 32> code{};
  for (size_t i = 0; i < counts_.size(); ++i) {
    // Counter 0 lands in the lowest bit of the last byte.
    if (counts_[i] > average) code[code.size() - 1 - i / 8] |= 1 << i % 8;
  }
  const std::string text = format_hex_bytes(code);
  // The hex text is encoded once more: its characters, not the 32 code bytes, are printed as hex.
  return format_hex_bytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
