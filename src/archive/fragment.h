#pragma once

// Content-defined cutting. A cut depends only on the bytes since the previous one, so equal data is cut alike wherever
// it lies in a file. Changing any constant here would end deduplication against every existing archive.

#include <array>
#include <cstddef>
#include <cstdint>

#include "archive/block_limits.h"

// For each byte value, the byte that last followed it in a fragment.
using Order1Table = std::array<uint8_t, 256>;

// The state of one fragment while its end is looked for.
class FragmentCutter {
 public:
  explicit FragmentCutter(const BlockLimits& limits) : limits_(limits) {}

  // Takes bytes until the fragment is complete, and returns how many that were.
  size_t take_until_cut(const uint8_t* bytes, size_t count);
  // Takes them all, past any cut.
  void take_all(const uint8_t* bytes, size_t count);
  bool is_complete() const {
    return size_ >= limits_.max_fragment || (size_ >= limits_.min_fragment && hash_ < limits_.cut_threshold);
  }
  void reset();

  uint32_t size() const { return size_; }
  // How many bytes the table predicted.
  uint32_t hits() const { return hits_; }
  const Order1Table& o1() const { return o1_; }

 private:
  size_t roll(const uint8_t* bytes, size_t count, uint32_t stop_below);

  const BlockLimits& limits_;
  Order1Table o1_{};
  uint32_t hash_ = 0;
  uint32_t hits_ = 0;
  uint32_t size_ = 0;
  uint8_t previous_ = 0;
};

// What a fragment's table suggests about its content; the block's method is chosen from it.
struct FragmentTraits {
  uint32_t redundancy = 0;  // in bytes
  bool is_text = false;
  bool is_x86 = false;
};
FragmentTraits estimate_traits(const Order1Table& o1, uint32_t size, uint32_t hits);
