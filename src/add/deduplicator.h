#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "add/batch.h"
#include "add/block_builder.h"
#include "add/ht_index.h"
#include "add/tally.h"

namespace add {

// Takes the fragments of all entries in order, gives each its id, and passes on those that the archive lacks.
class Deduplicator {
 public:
  Deduplicator(std::vector<HT>& ht, BlockBuilder& blocks, Tally& tally);

  void store(const Batch& batch);

  // How much of the entry that is being stored has been seen.
  int64_t entry_bytes() const { return entry_bytes_; }
  // Which of the version's blocks the listing of -fast starts. It has that block's start to itself.
  std::optional<size_t> listing_block() const { return listing_block_; }

 private:
  void store_fragment(const Fragment& fragment, std::string_view bytes);
  void extend_fragments_crc(Entry& entry, HT& stored, const Fragment& fragment);
  void count_entry(Entry& entry);
  void drop_entry(Entry& entry);
  void forget_entry_fragments(Entry& entry);

  std::vector<HT>& ht_;
  BlockBuilder& blocks_;
  Tally& tally_;
  HTIndex index_;
  int64_t entry_bytes_ = 0;
  std::optional<size_t> listing_block_;
};

}  // namespace add
