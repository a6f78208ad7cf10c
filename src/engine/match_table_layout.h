#pragma once

#include <cstdint>

#include "engine/method.h"

namespace engine {

// A hash of the last `order` bytes that went in. Its high bits are left as they come: older bytes have been shifted out
// of those that index the table.
class RollingHash {
 public:
  static RollingHash first_order(const MethodArguments& arguments) {
    return {arguments.min_match(), arguments.table_bits(), 5, 123456791};
  }
  static RollingHash second_order(const MethodArguments& arguments) {
    return {arguments.second_order(), arguments.table_bits(), 9, 23456789};
  }

  uint32_t roll(uint32_t hash, uint8_t byte) const { return hash * multiplier_ + (byte + 1u) * byte_factor_; }

 private:
  RollingHash(int order, int table_bits, uint32_t odd_factor, uint32_t byte_factor)
      : multiplier_(order > 0 ? odd_factor << ((table_bits - 1) / order + 1) : 0), byte_factor_(byte_factor) {}

  uint32_t multiplier_;
  uint32_t byte_factor_;
};

// Where and how LZ77's hash table holds a position. A hash selects a bucket, whose slots are tried in the order
// home, home ^ 1, home ^ 2 and so on; the position itself selects the slot that it replaces there. An entry is the
// position above some bits of its fourth byte, which rule out most false candidates unread. 0 is no entry.
struct MatchTableLayout {
  // This many slots are tested at once. They are aligned, and no table has fewer.
  static constexpr uint32_t kGroupSize = 8;

  explicit MatchTableLayout(const MethodArguments& arguments)
      : table_mask((uint64_t{1} << arguments.table_bits()) - 1),
        bucket_mask((uint64_t{1} << arguments.depth_bits()) - 1),
        check_bits(32 - arguments.block_bits()),
        check_mask((1u << check_bits) - 1) {}

  uint32_t home_of(uint32_t hash) const { return hash & table_mask; }
  uint32_t slot_of(uint32_t hash, uint32_t position) const {
    return home_of(hash) ^ (position * 1234547u >> 19 & bucket_mask);
  }
  uint32_t entry_of(uint32_t position, uint8_t fourth_byte) const {
    return position << check_bits | (fourth_byte & check_mask);
  }
  uint32_t position_in(uint32_t entry) const { return entry >> check_bits; }

  uint32_t table_mask;
  uint32_t bucket_mask;
  uint32_t check_bits;
  uint32_t check_mask;
};

}  // namespace engine
