#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/array.h"
#include "engine/lz_match.h"
#include "engine/match_table_layout.h"
#include "engine/method.h"
#include "engine/pooled_table.h"

namespace engine {

// Finds LZ77 matches through a hash table of earlier positions (match_table_layout.h). A position is entered under the
// hash of its first min_match bytes and, with a second order, under that of a longer stretch too.
//
// This runs for every byte of a block, which is why it is inline.
class HashMatchFinder {
 public:
  // What a match loses of its score when it ends a run of literals.
  static constexpr int kCostOfEndingRun = 2;

  // The block must outlive the finder, and a thread has one finder at a time. Throws "Out of memory".
  HashMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments);
  ~HashMatchFinder();

  // Every earlier position must have been passed over. `after_literal` tells that a run of literals is open.
  Match find(size_t position, bool after_literal) const;
  void pass_over(size_t position, size_t count);

  // For a caller that enters a stretch of positions itself, which it may when there is no second order.
  const MatchTableLayout& layout() const { return layout_; }
  uint32_t* table() { return table_; }
  // What `find` gives when these are the plausible entries, in the order of their trial. Zeros are left out.
  Match find_among(std::span<const uint32_t> entries, size_t position, bool after_literal) const;
  // Goes on behind that stretch. The position is 0, or else at least min_match and not near the end.
  void resume_at(size_t position);

 private:
  static constexpr size_t kGroupSize = MatchTableLayout::kGroupSize;
  static constexpr size_t kGoodEnough = 128;  // a match this long ends the search
  // The table is far larger than the caches, so hashes are known and buckets fetched this many positions early.
  static constexpr size_t kHashesAhead = 32;

  uint32_t* prepare_table(size_t size);

  // Calls `try_source` for each plausible entry of a bucket, until `best` is good enough.
  template <typename Function>
  void for_each_candidate(uint32_t hash, size_t position, const Match& best, Function try_source) const;
  uint32_t plausible_entries(size_t first_slot, uint32_t check) const;
  bool may_improve(size_t source, size_t position, const Match& best) const;
  void try_first_order(size_t source, size_t position, bool after_literal, Match& best) const;
  Match search_second_order(size_t position, bool after_literal, Match best) const;

  void enter(size_t position, size_t end, uint32_t entry_mask);
  void enter_second_order(size_t position, size_t end);

  std::span<const uint8_t> block_;
  size_t min_match_;
  size_t second_order_;
  size_t lookahead_;
  size_t entered_end_;  // later positions are too close to the end to be hashed
  MatchTableLayout layout_;
  RollingHash first_order_hash_;
  RollingHash second_order_hash_;

  // The table is one of these two, or else the one that this thread keeps for small blocks.
  std::optional<PooledTable> pooled_table_;
  Array<uint32_t> sparse_table_;
  uint32_t* table_;
  std::array<uint32_t, kHashesAhead> first_hashes_;  // a ring, indexed by position
  uint32_t second_hash_ = 0;
};

// A bit for each of kGroupSize slots that is in use and has the check bits; bit k stands for first_slot ^ k.
inline uint32_t HashMatchFinder::plausible_entries(size_t first_slot, uint32_t check) const {
  static constexpr auto kInProbeOrder = [] {
    std::array<std::array<uint8_t, 1 << kGroupSize>, kGroupSize> table{};
    for (size_t first = 0; first < kGroupSize; ++first) {
      for (size_t bits = 0; bits < table[first].size(); ++bits) {
        for (size_t k = 0; k < kGroupSize; ++k) table[first][bits] |= (bits >> (first ^ k) & 1) << k;
      }
    }
    return table;
  }();
  const auto test_four = [&](const uint32_t* slots) {
    const __m128i entries = _mm_load_si128(reinterpret_cast<const __m128i*>(slots));
    const __m128i checks = _mm_and_si128(entries, _mm_set1_epi32(layout_.check_mask));
    const __m128i agree = _mm_cmpeq_epi32(checks, _mm_set1_epi32(check));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(entries, _mm_setzero_si128()), agree)));
  };
  const uint32_t* group = table_ + first_slot / kGroupSize * kGroupSize;
  const uint32_t bucket_bits = (2u << layout_.bucket_mask % kGroupSize) - 1;
  return kInProbeOrder[first_slot % kGroupSize][test_four(group) | test_four(group + 4) << 4] & bucket_bits;
}

template <typename Function>
inline void HashMatchFinder::for_each_candidate(uint32_t hash, size_t position, const Match& best,
                                                Function try_source) const {
  const size_t home = layout_.home_of(hash);
  const uint32_t check = block_[position + 3] & layout_.check_mask;
  for (size_t group = 0; group <= layout_.bucket_mask; group += kGroupSize) {
    for (uint32_t found = plausible_entries(home ^ group, check); found != 0; found &= found - 1) {
      try_source(layout_.position_in(table_[home ^ group ^ std::countr_zero(found)]));
      if (best.length >= kGoodEnough) return;
    }
  }
}

// The quick test: a candidate must agree where the best match so far ends.
inline bool HashMatchFinder::may_improve(size_t source, size_t position, const Match& best) const {
  return position + best.length <= block_.size() && source + best.length > 0 &&
         block_[source + best.length - 1] == block_[position + best.length - 1];
}

inline void HashMatchFinder::try_first_order(size_t source, size_t position, bool after_literal, Match& best) const {
  if (!may_improve(source, position, best)) return;
  const size_t length = extend_match(block_, source, position, 0);
  const int64_t score = match_score(length, position - source) - (after_literal ? kCostOfEndingRun : 0);
  if (score > best.score) best = {source, length, 0, score};
}

inline Match HashMatchFinder::find(size_t position, bool after_literal) const {
  Match best{.length = min_match_ - 1};
  if (position + 3 >= block_.size()) return best;
  if (second_order_ > 0) [[unlikely]] {
    best = search_second_order(position, after_literal, best);
    if (best.length >= second_order_) return best;
  }
  const uint32_t hash = first_hashes_[std::min(position, entered_end_) % kHashesAhead];
  for_each_candidate(hash, position, best,
                     [&](size_t source) { try_first_order(source, position, after_literal, best); });
  return best;
}

// Enters the positions up to `end` under their first-order hashes. With an `entry_mask` of 0 it erases them.
inline void HashMatchFinder::enter(size_t position, size_t end, uint32_t entry_mask) {
  // Copies, since the compiler must assume that a store to the table changes the members.
  const MatchTableLayout layout = layout_;
  const RollingHash rolling = first_order_hash_;
  uint32_t newest_hash = first_hashes_[(position - 1) % kHashesAhead];
  for (; position < end; ++position) {
    uint32_t& hash = first_hashes_[position % kHashesAhead];
    table_[layout.slot_of(hash, position)] = layout.entry_of(position, block_[position + 3]) & entry_mask;

    const size_t newest_byte = std::min(position + kHashesAhead - 1 + min_match_, block_.size() - 1);
    hash = newest_hash = rolling.roll(newest_hash, block_[newest_byte]);
    __builtin_prefetch(table_ + layout.home_of(newest_hash));
  }
}

inline void HashMatchFinder::pass_over(size_t position, size_t count) {
  const size_t end = std::min(position + count, entered_end_);
  if (second_order_ > 0) [[unlikely]] {
    return enter_second_order(position, end);
  }
  enter(position, end, ~0u);
}

}  // namespace engine
