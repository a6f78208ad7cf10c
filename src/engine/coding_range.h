#pragma once

#include <cstdint>

namespace engine {

// The interval of the binary arithmetic coder, which the encoder and the decoder narrow in step.
struct CodingRange {
  // Never 0, so that coded data never holds the four zero bytes that end it.
  uint32_t low = 1;
  uint32_t high = 0xFFFFFFFF;

  // The top of the part that stands for a 1, whose probability `p` is scaled by 2^16.
  uint32_t split(uint32_t p) const { return low + static_cast<uint32_t>(uint64_t{high - low} * p >> 16); }

  // Without a branch, since no processor can foresee the bit.
  void narrow(int bit, uint32_t mid) {
    const uint32_t if_one = -static_cast<uint32_t>(bit);
    high ^= (high ^ mid) & if_one;
    low ^= (low ^ (mid + 1)) & ~if_one;
  }

  bool has_settled_byte() const { return (high ^ low) >> 24 == 0; }

  int shift_out_byte() {
    const int byte = static_cast<int>(high >> 24);
    high = high << 8 | 255;
    low <<= 8;
    if (low == 0) low = 1;
    return byte;
  }
};

}  // namespace engine
