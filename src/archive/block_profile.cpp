/*
 * Keeps the running totals of the block being filled and decides whether the next fragment should
 * start a new one. For each fragment, ask should_end_before and estimate_redundancy first and call
 * add last: add puts the fragment's own table into the history, where it would match itself.
 */
#include "archive/block_profile.h"

#include <algorithm>
#include <span>

namespace {

constexpr uint64_t kTrailerBytesPerFragment = 4;
constexpr uint64_t kTrailerReserve = 80;
constexpr uint32_t kLeastResemblance = 9;

// How many entries of the recent tables equal this one's.
template <bool kCountsUnused>
uint32_t count_agreements(std::span<const Order1Table> history, const Order1Table& o1) {
  uint32_t count = 0;
  for (const Order1Table& earlier : history) {
    for (size_t i = 0; i < o1.size(); ++i) count += (earlier[i] == o1[i]) & (kCountsUnused || o1[i] != 0);
  }
  return count;
}

}  // namespace

uint64_t BlockProfile::size_with_trailer() const { return bytes() + kTrailerBytesPerFragment * frags(); }

bool BlockProfile::should_end_before(const Newcomer& fragment) const {
  // An empty block accepts any fragment, so no block is closed without content.
  if (frags() == 0) return false;
  return size_with_trailer() + fragment.size + kTrailerReserve >= limits_.block_limit ||
         (fragment.file_size && is_bad_start_for(*fragment.file_size, fragment.o1));
}

bool BlockProfile::is_bad_start_for(uint64_t file_size, const Order1Table& o1) const {
  const uint64_t with_file = file_size + (file_size >> 14) + size_with_trailer() + 4096;
  if (with_file >= limits_.block_limit) return true;
  const bool is_incompressible = content_.redundancy_sum < bytes() / 128;
  // A file that would still fit starts a new block only if it takes the total past a quarter of
  // the limit, the block so far hardly compresses, and fewer than 9 used table entries agree.
  return with_file > limits_.block_limit / 4 && is_incompressible &&
         count_agreements<false>(content_.o1_history, o1) < kLeastResemblance;
}

uint32_t BlockProfile::estimate_redundancy(const Newcomer& fragment) const {
  const uint64_t agreements = count_agreements<true>(content_.o1_history, fragment.o1);
  const auto by_history = static_cast<uint32_t>(agreements * fragment.size / sizeof content_.o1_history);
  return std::min(fragment.size, std::max(fragment.traits.redundancy, by_history));
}

void BlockProfile::add(const Newcomer& fragment, uint32_t redundancy) {
  content_.bytes += fragment.size;
  ++content_.frags;
  content_.redundancy_sum += redundancy;
  content_.text_score += fragment.traits.is_text ? 2 : 0;
  content_.x86_score += fragment.traits.is_x86 ? 4 : 0;
  // Short fragments count in the totals but leave the history alone. The modulo makes the history
  // a ring in which the newest table replaces the oldest.
  if (fragment.size >= limits_.min_fragment)
    content_.o1_history[content_.oldest++ % content_.o1_history.size()] = fragment.o1;
}
