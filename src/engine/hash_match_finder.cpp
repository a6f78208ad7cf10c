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

}  // namespace

HashMatchFinder::HashMatchFinder(std::span<const uint8_t> block, const MethodArguments& arguments)
    : block_(block),
      min_match_(arguments.min_match()),
      second_order_(arguments.second_order()),
      lookahead_(arguments.lookahead()),
      entered_end_(block.size() - std::min(block.size(), std::max(min_match_, second_order_ + lookahead_) + 4)),
      layout_(arguments),
      first_order_hash_(RollingHash::first_order(arguments)),
      second_order_hash_(RollingHash::second_order(arguments)),
      table_(prepare_table(std::max(size_t{layout_.table_mask} + 1, kGroupSize))) {
  resume_at(0);
}

HashMatchFinder::~HashMatchFinder() {
  if (pooled_table_ || sparse_table_.size() > 0) return;
  resume_at(0);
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

// The hash of position 0 is 0: the bytes of the block go into it only from min_match on.
void HashMatchFinder::resume_at(size_t position) {
  uint32_t hash = 0;
  if (position > 0) {
    for (const uint8_t byte : block_.subspan(position, min_match_)) hash = first_order_hash_.roll(hash, byte);
  }
  for (const size_t end = position + kHashesAhead; position < end; ++position) {
    first_hashes_[position % kHashesAhead] = hash;
    if (position < entered_end_) hash = first_order_hash_.roll(hash, block_[position + min_match_]);
  }
}

Match HashMatchFinder::find_among(std::span<const uint32_t> entries, size_t position, bool after_literal) const {
  Match best{.length = min_match_ - 1};
  for (const uint32_t entry : entries) {
    if (entry != 0) try_first_order(layout_.position_in(entry), position, after_literal, best);
    if (best.length >= kGoodEnough) break;
  }
  return best;
}

// The second-order hash covers the bytes behind the lookahead, so its matches may begin with literals.
Match HashMatchFinder::search_second_order(size_t position, bool after_literal, Match best) const {
  constexpr int kCostOfOpenRun = 8;
  for_each_candidate(second_hash_, position, best, [&](size_t source) {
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
    table_[layout_.slot_of(second_hash_, position)] = layout_.entry_of(position, block_[position + 3]);
    second_hash_ = second_order_hash_.roll(second_hash_, block_[position + second_order_ + lookahead_]);
    enter(position, position + 1, ~0u);
  }
}

}  // namespace engine
