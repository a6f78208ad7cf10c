#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/hash_match_finder.h"
#include "engine/lz_match.h"
#include "engine/match_table_layout.h"
#include "engine/method.h"

namespace engine {

// Finds exactly the matches of HashMatchFinder, in about half the time, for the arguments of a default backup.
//
// A plain search mostly waits: where it looks next depends on the match before, and that on bytes from all over the
// block. But every position is entered whatever the parse does, so the candidates of a position depend on the data
// alone. This finder therefore takes a window of positions at a time:
//
//   1. It enters them all in the table, and notes the candidates that each would have met there.
//   2. It lets many scouts parse the window side by side, each from the start of a stretch of its own. Their reads
//      overlap, and they choose their matches in vector lanes, without a branch.
//   3. It answers `find` from what they found. Two greedy parses soon fall into step wherever they start, so few
//      positions are left to search then.
//
// The plain finder owns the table, and serves the two ends of the block, where the exceptions are.
class ScoutingMatchFinder {
 public:
  // Whether it can take such a block on this processor, and would gain by it.
  static bool suits(size_t block_size, const MethodArguments& arguments);

  // As for HashMatchFinder, but of a match's score only the sign is kept.
  ScoutingMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments);
  Match find(size_t position, bool after_literal);
  static void pass_over(size_t /*position*/, size_t /*count*/) {}  // `find` catches up

 private:
  static constexpr size_t kDepth = MatchTableLayout::kGroupSize;
  static constexpr size_t kScoutCount = 32;
  static constexpr size_t kStretchSize = 128;
  static constexpr size_t kWindowSize = kScoutCount * kStretchSize;
  static constexpr size_t kSight = 32;          // the bytes that a scout compares; longer matches take the plain search
  static constexpr size_t kBucketsAhead = 128;  // are being fetched while a position is entered
  static constexpr size_t kBytesRead = kWindowSize + kBucketsAhead + kSight;  // from the start of a window

  // What is known about a position in the window.
  enum class Status : uint8_t { kNoCandidates, kNotScouted, kScoutedAfterMatch, kScoutedAfterLiteral };
  static Status scouted(bool after_literal) {
    return after_literal ? Status::kScoutedAfterLiteral : Status::kScoutedAfterMatch;
  }

  struct Finding {
    uint32_t source;
    uint32_t length;  // 0 for no match
  };
  struct Scouts;
  struct Sightings;

  // Enters every position in front of this one. False if no window holds it.
  bool move_window_to(size_t position, bool after_literal);
  void enter_window();
  void scout_window(size_t first_index, bool after_literal);
  void head_for_candidates(Scouts& scouts) const;
  void compare_candidates(const Scouts& scouts, Sightings& sightings) const;
  void choose_matches(Scouts& scouts, const Sightings& sightings) const;
  void note_matches_and_step(Scouts& scouts);
  size_t count_without_candidates(size_t index) const;
  Finding search_plainly(size_t index, bool after_literal) const;

  std::span<const uint8_t> block_;
  uint32_t min_match_;
  RollingHash rolling_hash_;
  HashMatchFinder plain_;
  size_t window_start_ = 0;
  size_t entered_ = 0;  // the end of the window, while there is one

  // By index in the window.
  alignas(32) std::array<std::array<uint32_t, kDepth>, kWindowSize> candidates_;  // entries or 0, in the order of trial
  std::array<Finding, kWindowSize> findings_;
  std::array<Status, kWindowSize + sizeof(__m128i)> statuses_;  // kNotScouted behind the window
};

// How many positions in a row, from this index on, have no candidates. It counts up to 16.
inline size_t ScoutingMatchFinder::count_without_candidates(size_t index) const {
  const __m128i statuses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&statuses_[index]));
  const __m128i without = _mm_cmpeq_epi8(statuses, _mm_set1_epi8(static_cast<char>(Status::kNoCandidates)));
  return std::countr_zero(~static_cast<uint32_t>(_mm_movemask_epi8(without)));
}

inline Match ScoutingMatchFinder::find(size_t position, bool after_literal) {
  if (position >= entered_ && !move_window_to(position, after_literal)) [[unlikely]] {
    return plain_.find(position, after_literal);
  }
  const size_t index = position - window_start_;
  if (statuses_[index] == Status::kNoCandidates) return {.skip = count_without_candidates(index + 1)};
  const Finding found =
      statuses_[index] == scouted(after_literal) ? findings_[index] : search_plainly(index, after_literal);
  return {.source = found.source, .length = found.length, .score = found.length};
}

}  // namespace engine
