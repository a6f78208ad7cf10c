#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "add/batch.h"
#include "add/block_limits.h"
#include "add/compression_queue.h"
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

  // The first fragment id of every block closed so far.
  const std::vector<uint32_t>& block_first_ids() const { return block_first_ids_; }

 private:
  // What is known of the open block's content.
  struct Profile {
    uint32_t frags = 0;
    uint32_t redundancy_sum = 0;
    uint32_t text_score = 0;
    uint32_t x86_score = 0;
    std::array<Order1Table, 4> o1_history{};  // of the last fragments that were not short
    size_t oldest = 0;
  };

  bool is_full_for(const Fragment& fragment) const;
  bool is_bad_start_for(const Fragment& fragment) const;
  uint32_t estimate_redundancy(const Fragment& fragment) const;
  std::string block_method() const;

  const BlockLimits& limits_;
  const int64_t date_;
  std::vector<HT>& ht_;
  CompressionQueue& queue_;
  engine::StringBuffer block_;
  Profile profile_;
  std::vector<uint32_t> block_first_ids_;
};

}  // namespace add
