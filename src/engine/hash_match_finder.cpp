#include "engine/hash_match_finder.h"

namespace engine {
namespace {

// An index is thousands of small blocks. Erasing what one has entered costs far less than a new table, so each thread
// keeps one table of zeros for them.
constexpr size_t kSmallBlockSize = 32 << 10;
constexpr size_t kSmallBlockTableSize = 1 << 20;
constexpr size_t kEntriesPerPage = 1024;

uint32_t* small_block_table() {
  thread_local Array<uint32_t> table(kSmallBlockTableSize);
  return table.data();
}

// A multiplier that shifts a byte out of the table's index after `order` steps.
uint32_t hash_multiplier(uint32_t odd_factor, int order, int table_bits) {
  return order > 0 ? odd_factor << ((table_bits - 1) / order + 1) : 0;
}

}  // namespace

HashMatchFinder::HashMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments)
    : block_(block),
      min_match_(arguments.min_match()),
      second_order_(arguments.second_order()),
      lookahead_(arguments.lookahead()),
      entered_end_(block.size() - std::min(block.size(), std::max(min_match_, second_order_ + lookahead_) + 4)),
      table_mask_((size_t{1} << arguments.table_bits()) - 1),
      bucket_mask_((size_t{1} << arguments.depth_bits()) - 1),
      check_bits_(32 - arguments.block_bits()),
      check_mask_((size_t{1} << check_bits_) - 1),
      first_multiplier_(hash_multiplier(5, arguments.min_match(), arguments.table_bits())),
      second_multiplier_(hash_multiplier(9, arguments.second_order(), arguments.table_bits())),
      table_(prepare_table(std::max(table_mask_ + 1, kGroupSize))) {
  start_hashes();
}

HashMatchFinder::~HashMatchFinder() {
  if (pooled_table_ || sparse_table_.size() > 0) return;
  start_hashes();
  enter(0, entered_end_, 0);
}

uint32_t* HashMatchFinder::prepare_table(size_t size) {
  if (block_.size() <= kSmallBlockSize && size <= kSmallBlockTableSize && second_order_ == 0)
    return small_block_table();
  if (block_.size() >= size / kEntriesPerPage / 16) return pooled_table_.emplace(size).data();
  // The block will touch so few pages that faulting them in is cheaper than clearing them all.
  sparse_table_.resize(size);
  return sparse_table_.data();
}

void HashMatchFinder::start_hashes() {
  first_hashes_.fill(0);
  for (size_t position = 1; position < kHashesAhead && position <= entered_end_; ++position) {
    first_hashes_[position] =
        roll_first_hash(first_hashes_[position - 1], first_multiplier_, block_[position - 1 + min_match_]);
  }
}

// The second-order hash covers the bytes behind the lookahead, so its matches may begin with literals.
Match HashMatchFinder::search_second_order(size_t position, bool after_literal, Match best) const {
  constexpr int kCostOfOpenRun = 8;
  for_each_candidate(second_hash_ & table_mask_, position, best, [&](size_t source) {
    if (!may_improve(source, position, best)) return;
    const size_t length = extend_match(block_, source, position, lookahead_);
    if (length < second_order_ + lookahead_) return;
    const size_t literals = leading_literals(block_, source, position, lookahead_);
    int64_t score = match_score(length - literals, position - source);
    if (literals > 0 && after_literal) score -= kCostOfOpenRun;
    if (score > best.score) best = {source, length, literals, score};
  });
  return best;
}

void HashMatchFinder::enter_second_order(size_t position, size_t end) {
  for (; position < end; ++position) {
    table_[slot_of(second_hash_, position)] = entry_of(position);
    second_hash_ = second_hash_ * second_multiplier_ + (block_[position + second_order_ + lookahead_] + 1u) * 23456789u;
    enter(position, position + 1, ~0u);
  }
}

}  // namespace engine
