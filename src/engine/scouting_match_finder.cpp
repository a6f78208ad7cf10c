#include "engine/scouting_match_finder.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/cpu_features.h"

namespace engine {
namespace {

// Eight numbers side by side. A comparison gives -1 in the lanes where it holds, and 0 in the others.
using Lanes = int32_t __attribute__((vector_size(32)));
using UnsignedLanes = uint32_t __attribute__((vector_size(32)));
using FloatLanes = float __attribute__((vector_size(32)));
constexpr size_t kLaneCount = 8;
constexpr Lanes kLaneNumbers = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::target("avx2")]] Lanes load(const void* from) {
  return Lanes(_mm256_loadu_si256(static_cast<const __m256i*>(from)));
}
[[gnu::target("avx2")]] void store(void* to, Lanes lanes) {
  _mm256_storeu_si256(static_cast<__m256i*>(to), __m256i(lanes));
}
[[gnu::target("avx2")]] Lanes in_every_lane(uint32_t number) { return Lanes(_mm256_set1_epi32(number)); }
[[gnu::target("avx2")]] bool any(Lanes lanes) { return _mm256_testz_si256(__m256i(lanes), __m256i(lanes)) == 0; }

// Lane k of the result is lane order[k] % 8.
[[gnu::target("avx2")]] Lanes permute(Lanes lanes, Lanes order) {
  return Lanes(_mm256_permutevar8x32_epi32(__m256i(lanes), __m256i(order)));
}

// A bit for each of the 32 bytes in which they agree.
[[gnu::target("avx2")]] uint32_t equal_bytes(Lanes a, Lanes b) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(__m256i(a), __m256i(b)));
}

// The exponent of the nearest float: the number of the highest bit, unless rounding carries into it.
[[gnu::target("avx2")]] Lanes float_exponent(Lanes numbers) {
  return (Lanes(__builtin_convertvector(numbers, FloatLanes)) >> 23 & 0xFF) - 127;
}
// Of positive numbers.
[[gnu::target("avx2")]] Lanes bit_width(Lanes numbers) { return float_exponent(numbers & ~(numbers >> 1)) + 1; }
// Of numbers that have a zero bit.
[[gnu::target("avx2")]] Lanes countr_one(Lanes numbers) {
  return float_exponent(Lanes(UnsignedLanes(numbers) + 1) & ~numbers);
}

}  // namespace

// The first `count` are under way. The others keep whatever they held, since lanes come in eights.
struct ScoutingMatchFinder::Scouts {
  using Column = std::array<uint32_t, kScoutCount>;

  size_t count = 0;
  Column index{};  // in the window
  Column stretch_end{};
  Column after_literal{};
  // The match at that index.
  Column source{};
  Column length{};
  Column out_of_sight{};  // a candidate agrees as far as a scout sees
};

// By candidate, then by scout.
struct ScoutingMatchFinder::Sightings {
  std::array<Scouts::Column, kDepth> entry{};
  std::array<Scouts::Column, kDepth> equal_bytes{};
};

bool ScoutingMatchFinder::suits(size_t block_size, const MethodArguments& arguments) {
  constexpr size_t kSmallestBlock = 128 << 10;
  const auto min_match = static_cast<size_t>(arguments.min_match());
  return cpu_features().avx2 && block_size >= kSmallestBlock && block_size <= INT32_MAX &&
         arguments.second_order() == 0 && arguments.lookahead() == 0 &&
         MatchTableLayout(arguments).bucket_mask < kDepth && min_match > 1 && min_match <= kSight;
}

ScoutingMatchFinder::ScoutingMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments)
    : block_(block),
      min_match_(arguments.min_match()),
      rolling_hash_(RollingHash::first_order(arguments)),
      plain_(block, arguments) {
  statuses_.fill(Status::kNotScouted);
}

[[gnu::target("avx2")]] void ScoutingMatchFinder::enter_window() {
  // On local copies, which no store can alias, the compiler vectorizes the first two loops.
  const MatchTableLayout layout = plain_.layout();
  const RollingHash rolling = rolling_hash_;
  const auto start = static_cast<uint32_t>(window_start_);
  std::array<uint8_t, kBytesRead> bytes;
  std::memcpy(bytes.data(), &block_[start], bytes.size());

  std::array<uint32_t, kWindowSize + kBucketsAhead> homes{};
  for (size_t k = 0; k < min_match_; ++k) {
    for (size_t i = 0; i < homes.size(); ++i) homes[i] = layout.home_of(rolling.roll(homes[i], bytes[i + k]));
  }
  std::array<uint32_t, kWindowSize> entries, lanes_replaced;
  for (uint32_t i = 0; i < kWindowSize; ++i) {
    entries[i] = layout.entry_of(start + i, bytes[i + 3]);
    lanes_replaced[i] = layout.slot_of(homes[i], start + i) % kLaneCount;
  }

  uint32_t* const table = plain_.table();
  const Lanes in_bucket = kLaneNumbers <= in_every_lane(layout.bucket_mask);
  for (size_t i = 0; i < kWindowSize; ++i) {
    __builtin_prefetch(table + homes[i + kBucketsAhead]);
    uint32_t* const slots = table + homes[i] / kLaneCount * kLaneCount;
    const Lanes group = load(slots);
    const Lanes entry = in_every_lane(entries[i]);
    // The whole group is stored, because loading it again would have to wait for a narrower store.
    store(slots, kLaneNumbers == in_every_lane(lanes_replaced[i]) ? entry : group);

    const Lanes bucket = permute(group, kLaneNumbers ^ in_every_lane(homes[i])) & in_bucket;
    const Lanes plausible = bucket & (((bucket ^ entry) & in_every_lane(layout.check_mask)) == 0);
    store(&candidates_[i], plausible);
    statuses_[i] = any(plausible) ? Status::kNotScouted : Status::kNoCandidates;
  }
}

// Moves each scout on to a position with candidates and starts fetching their bytes, or retires it.
[[gnu::target("avx2")]] inline void ScoutingMatchFinder::head_for_candidates(Scouts& scouts) const {
  size_t kept = 0;
  for (size_t s = 0, count = scouts.count; s < count; ++s) {
    const uint32_t index = std::min<uint32_t>(scouts.index[s], kWindowSize);
    const uint32_t literals = count_without_candidates(index);
    scouts.index[kept] = index + literals;
    scouts.after_literal[kept] = scouts.after_literal[s] | (literals > 0);
    scouts.stretch_end[kept] = scouts.stretch_end[s];
    kept += index + literals < scouts.stretch_end[s];
  }
  scouts.count = kept;

  for (size_t s = 0; s < kept; ++s) {
#pragma GCC unroll 8
    for (const uint32_t entry : candidates_[scouts.index[s]]) {
      const uint8_t* source = block_.data() + plain_.layout().position_in(entry);
      __builtin_prefetch(source);
      __builtin_prefetch(source + kSight - 1);
    }
  }
}

[[gnu::target("avx2")]] inline void ScoutingMatchFinder::compare_candidates(const Scouts& scouts,
                                                                            Sightings& sightings) const {
  const MatchTableLayout layout = plain_.layout();
  for (size_t s = 0; s < scouts.count; ++s) {
    const uint32_t index = scouts.index[s];
    const Lanes here = load(&block_[window_start_ + index]);
#pragma GCC unroll 8
    for (size_t k = 0; k < kDepth; ++k) {
      const uint32_t entry = sightings.entry[k][s] = candidates_[index][k];
      sightings.equal_bytes[k][s] = equal_bytes(here, load(&block_[layout.position_in(entry)]));
    }
  }
}

// HashMatchFinder::find_among, with a scout in each lane.
[[gnu::target("avx2")]] inline void ScoutingMatchFinder::choose_matches(Scouts& scouts,
                                                                        const Sightings& sightings) const {
  for (size_t s = 0; s < scouts.count; s += kLaneCount) {
    const Lanes position = in_every_lane(window_start_) + load(&scouts.index[s]);
    const Lanes fixed_cost = kFixedBitsOfMatch + load(&scouts.after_literal[s]) * HashMatchFinder::kCostOfEndingRun;
    Lanes best_source{}, best_length = in_every_lane(min_match_ - 1), best_score{}, out_of_sight{};
    for (size_t k = 0; k < kDepth; ++k) {
      const Lanes entry = load(&sightings.entry[k][s]);
      const Lanes equal = load(&sightings.equal_bytes[k][s]);
      const auto source = Lanes(UnsignedLanes(entry) >> plain_.layout().check_bits);
      const Lanes length = countr_one(equal);
      const Lanes score = 8 * length - bit_width(position - source) - fixed_cost;
      const Lanes may_improve = (equal >> (best_length - 1) & 1) != 0;
      const Lanes better = (entry != 0) & may_improve & (score > best_score);
      best_source = better ? source : best_source;
      best_length = better ? length : best_length;
      best_score = better ? score : best_score;
      out_of_sight |= equal == -1;
    }
    store(&scouts.source[s], best_source);
    store(&scouts.length[s], best_length & (best_score > 0));
    store(&scouts.out_of_sight[s], out_of_sight);
  }
}

inline void ScoutingMatchFinder::note_matches_and_step(Scouts& scouts) {
  for (size_t s = 0; s < scouts.count; ++s) {
    const uint32_t index = scouts.index[s];
    const bool after_literal = scouts.after_literal[s];
    const Finding found =
        scouts.out_of_sight[s] ? search_plainly(index, after_literal) : Finding{scouts.source[s], scouts.length[s]};
    findings_[index] = found;
    statuses_[index] = scouted(after_literal);

    const bool taken = found.length >= min_match_;
    scouts.index[s] += found.length * taken + !taken;  // a branch would often be guessed wrong
    scouts.after_literal[s] = !taken;
  }
}

[[gnu::target("avx2")]] void ScoutingMatchFinder::scout_window(size_t first_index, bool after_literal) {
  Scouts scouts;
  scouts.after_literal[0] = after_literal;
  for (size_t index = first_index; index < kWindowSize; index += kStretchSize, ++scouts.count) {
    scouts.index[scouts.count] = index;
    scouts.stretch_end[scouts.count] = std::min(index + kStretchSize, kWindowSize);
  }
  Sightings sightings;
  for (head_for_candidates(scouts); scouts.count > 0; head_for_candidates(scouts)) {
    compare_candidates(scouts, sightings);
    choose_matches(scouts, sightings);
    note_matches_and_step(scouts);
  }
}

ScoutingMatchFinder::Finding ScoutingMatchFinder::search_plainly(size_t index, bool after_literal) const {
  const Match match = plain_.find_among(candidates_[index], window_start_ + index, after_literal);
  return {static_cast<uint32_t>(match.source), static_cast<uint32_t>(match.score > 0 ? match.length : 0)};
}

bool ScoutingMatchFinder::move_window_to(size_t position, bool after_literal) {
  // The first hashes of a block are of fewer bytes.
  while (entered_ >= min_match_ && entered_ + kBytesRead <= block_.size()) {
    window_start_ = entered_;
    enter_window();
    entered_ += kWindowSize;
    plain_.resume_at(entered_);
    if (position < entered_) {
      scout_window(position - window_start_, after_literal);
      return true;
    }
  }
  plain_.pass_over(entered_, position - entered_);
  entered_ = position;
  return false;
}

}  // namespace engine
