/*
 * Finds matches by looking at the suffixes that sort next to the current one, since these share
 * the longest prefixes with it. The constructor sorts the whole block once; find then needs the
 * inverse array, which is rebuilt one window at a time as positions ascend. Each search may also
 * start from a suffix a few bytes ahead, so that a match can begin with literals.
 */
#include "engine/suffix_match_finder.h"

#include <algorithm>

#include "engine/suffix_array.h"

namespace engine {

// With depth_bits of 3, up to 7 neighbours are tried on each side. The extra element of ranks_ is
// the spare one that rank_window_at writes to.
SuffixMatchFinder::SuffixMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments)
    : block_(block),
      min_match_(arguments.min_match()),
      lookahead_(arguments.lookahead()),
      neighbours_((size_t{1} << arguments.depth_bits()) - 1),
      window_size_(size_t{1} << (arguments.block_bits() - 3)),
      ranks_(std::min(window_size_, block.size()) + 1) {
  ranks_.prefer_huge_pages();
  build_suffix_array(block, suffixes_);
}

Match SuffixMatchFinder::find(size_t position, bool after_literal) {
  if (position >= window_end_) rank_window_at(position);
  // The next searches land anywhere in the suffix array.
  constexpr size_t kPrefetchDistance = 8;
  __builtin_prefetch(&suffixes_[ranks_[std::min(position + kPrefetchDistance, window_end_ - 1) - window_start_]]);

  Match best{.length = min_match_ - 1};
  for (size_t ahead = 0; ahead <= lookahead_ && position + ahead < window_end_; ++ahead) {
    search_neighbours(position, ahead, -1, after_literal, best);
    search_neighbours(position, ahead, +1, after_literal, best);
    // Looking further ahead is worthwhile only once there is a match to improve on.
    if (best.score == 0 || best.length < min_match_) break;
  }
  return best;
}

void SuffixMatchFinder::rank_window_at(size_t position) {
  window_start_ = position / window_size_ * window_size_;
  window_end_ = std::min(window_start_ + window_size_, block_.size());
  // Suffixes outside the window all go to a spare last element, which saves a branch that cannot be predicted.
  const size_t spare = ranks_.size() - 1;
  for (size_t rank = 0; rank < suffixes_.size(); ++rank) {
    // For a suffix before the window the unsigned subtraction wraps to a huge value, so min
    // catches both sides. With a window of 8 from 16, suffix 18 goes to element 2, while 10 and 30
    // go to element 8.
    ranks_[std::min(suffixes_[rank] - window_start_, spare)] = static_cast<uint32_t>(rank);
  }
}

// Tries the suffixes on one side of the one that starts `ahead` bytes after `position`.
void SuffixMatchFinder::search_neighbours(size_t position, size_t ahead, ptrdiff_t direction, bool after_literal,
                                          Match& best) const {
  constexpr size_t kGoodEnough = 256;
  constexpr int kCostOfNewRun = 4;
  size_t rank = ranks_[position + ahead - window_start_];
  // The limit also stops the walk at either end of the suffix array: from rank 3 downwards there
  // are 3 neighbours at most.
  for (size_t left = std::min(neighbours_, direction < 0 ? rank : block_.size() - 1 - rank); left > 0; --left) {
    rank += direction;
    const size_t source = suffixes_[rank] - ahead;
    // Only earlier positions can be copied from. A suffix that starts before `ahead` wraps around
    // in the subtraction and is rejected here too. Rejected neighbours still use up the limit.
    if (source >= position) continue;

    const size_t length = extend_match(block_, source, position, ahead);
    const size_t literals = leading_literals(block_, source, position, ahead);
    int64_t score = match_score(length - literals, position - source);
    if (literals > 0 && !after_literal) score -= kCostOfNewRun;
    // Each byte of lookahead costs three eighths of the score: 80 at two bytes ahead becomes 50,
    // then 31.
    for (size_t i = 0; i < ahead && score > 0; ++i) score = score * 5 / 8;
    if (score > best.score) best = {source, length, literals, score};
    // The prefix shared with the starting suffix never grows with distance from it, so a candidate
    // shorter than the best ends this side.
    if (length < best.length || length < min_match_ || length >= kGoodEnough) break;
  }
}

}  // namespace engine
