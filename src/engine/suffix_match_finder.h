#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/array.h"
#include "engine/lz_match.h"
#include "engine/method.h"

namespace engine {

// Finds LZ77 matches among a position's neighbours in the suffix array of the block: slow, and thorough.
class SuffixMatchFinder {
 public:
  // The block must outlive the finder. Throws "Out of memory".
  SuffixMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments);

  // Positions must ascend. `after_literal` tells that a run of literals is open.
  Match find(size_t position, bool after_literal);
  void pass_over(size_t /*position*/, size_t /*count*/) {}

 private:
  void rank_window_at(size_t position);
  void search_neighbours(size_t position, size_t ahead, ptrdiff_t direction, bool after_literal, Match& best) const;

  std::span<const uint8_t> block_;
  size_t min_match_;
  size_t lookahead_;
  size_t neighbours_;  // tried on each side
  Array<uint32_t> suffixes_;

  // The inverse of suffixes_, kept for an eighth of the largest block at a time.
  size_t window_size_;
  size_t window_start_ = 0;
  size_t window_end_ = 0;
  Array<uint32_t> ranks_;
};

}  // namespace engine
