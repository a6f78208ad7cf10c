#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "archive/block_limits.h"
#include "archive/fragment.h"

// What is known of the content of a d block while it is filled: enough to tell where it should end, and how it
// should be compressed. The limits must outlive it.
class BlockProfile {
 public:
  // A fragment that is new to the archive.
  struct Newcomer {
    const Order1Table& o1;
    uint32_t size;
    FragmentTraits traits;
    std::optional<uint64_t> file_size;  // given for the first fragment of a file
  };

  explicit BlockProfile(const BlockLimits& limits) : limits_(limits) {}

  // Whether the block is full; or the file would be split, or compressed together with very different data.
  bool should_end_before(const Newcomer& fragment) const;
  // In bytes. It counts the likeness to the fragments before, so take it before the block is ended.
  uint32_t estimate_redundancy(const Newcomer& fragment) const;
  void add(const Newcomer& fragment, uint32_t redundancy);
  void clear() { content_ = {}; }

  uint32_t frags() const { return content_.frags; }
  uint64_t bytes() const { return content_.bytes; }
  // From 0, random, to 255, for a block that has that size with whatever else it holds.
  uint32_t rating(uint64_t size) const { return static_cast<uint32_t>(content_.redundancy_sum / (size / 256 + 1)); }
  bool is_text() const { return frags() < content_.text_score; }
  bool is_x86() const { return frags() < content_.x86_score; }

 private:
  struct Content {
    uint64_t bytes = 0;
    uint32_t frags = 0;
    uint32_t redundancy_sum = 0;
    uint32_t text_score = 0;
    uint32_t x86_score = 0;
    std::array<Order1Table, 4> o1_history{};  // of the last fragments that were not short
    size_t oldest = 0;
  };

  uint64_t size_with_trailer() const;
  bool is_bad_start_for(uint64_t file_size, const Order1Table& o1) const;

  const BlockLimits& limits_;
  Content content_;
};
