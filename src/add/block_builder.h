#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "add/batch.h"
#include "add/compression_queue.h"
#include "archive/block_limits.h"
#include "archive/block_profile.h"
#include "archive/index.h"

namespace add {

// Gathers new fragments into d blocks, enters them into the fragment table, and submits each block with a method
// that suits its content.
class BlockBuilder {
 public:
  BlockBuilder(const BlockLimits& limits, int64_t date, std::vector<HT>& ht, CompressionQueue& queue);

  // Returns the fragment's id. A file's first fragment may get a new block, so that the file is not split or is not
  // compressed together with very different data.
  uint32_t append(const Fragment& fragment, std::string_view bytes, bool starts_file);
  // Does nothing when the block holds no fragment.
  void close_block();
  // Gives the listing of -fast a new block, and returns which of the version's blocks that is.
  size_t begin_listing_block();

  // The first fragment id of every block closed so far.
  const std::vector<uint32_t>& block_first_ids() const { return block_first_ids_; }

 private:
  std::string block_method() const;

  const BlockLimits& limits_;
  const int64_t date_;
  std::vector<HT>& ht_;
  CompressionQueue& queue_;
  engine::StringBuffer block_;
  BlockProfile profile_{limits_};
  std::vector<uint32_t> block_first_ids_;
};

}  // namespace add
