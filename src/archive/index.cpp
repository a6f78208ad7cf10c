/*
 * Estimates the memory of a file table and finds the block of a fragment.
 */
#include "archive/index.h"

#include <algorithm>

int64_t estimate_dt_ram(const DTMap& table) {
  constexpr size_t kBytesPerRecord = 396;
  size_t bytes = 0;
  for (const auto& [name, record] : table) {
    bytes += kBytesPerRecord + record.hexhash.size() + record.extension.size() + record.ptr.size() * sizeof(uint32_t);
  }
  return static_cast<int64_t>(bytes);
}

const Block* ArchiveIndex::block_of(uint32_t id) const {
  if (!has_fragment(id)) return nullptr;
  // Needs blocks sorted by start: with starts 1, 10 and 20, id 12 finds 20 and steps back to 10.
  const auto after = std::ranges::upper_bound(block, id, {}, &Block::start);
  return after == block.begin() ? nullptr : &*std::prev(after);
}
