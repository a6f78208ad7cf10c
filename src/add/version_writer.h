#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "add/compression_queue.h"
#include "add/plan.h"
#include "add/tally.h"
#include "archive/block_limits.h"
#include "archive/c_block.h"
#include "archive/output_archive.h"

namespace add {

// What every way of writing a version works from.
struct VersionJob {
  Archiver& archiver;
  Plan& plan;
  const BlockLimits& limits;
  Tally& tally;
};

// Writes one journaling version:
//
//   c block | d blocks: the new fragments | h blocks: their SHA-1s and sizes | i blocks: the file records
//
// Readers ignore it until commit() has put the size of the d blocks into the c block.
class VersionWriter {
 public:
  // `announced_csize` goes into the c block from the start.
  VersionWriter(const VersionJob& job, OutputArchive& out, int64_t announced_csize);

  void write();
  // Whether the version holds no record: no file, no deletion and no comment. Data that a failed read left behind
  // would belong to no file.
  bool is_empty() const { return is_empty_; }
  // Then copies the version, without its d blocks, to the index file if there is one.
  void commit(OutputArchive* index);

  int64_t csize() const { return csize_; }

 private:
  // The d blocks as written.
  struct DataBlocks {
    std::vector<uint32_t> first_ids;  // and, at the end, the id behind the last block's
    std::vector<uint32_t> sizes;
    std::optional<size_t> listing_block;
  };

  void store_content(CompressionQueue& queue, DataBlocks& blocks);
  // Returns where each h block starts in the stream.
  std::vector<int64_t> write_fragment_tables(const DataBlocks& blocks);
  std::string file_list_pointer(const DataBlocks& blocks, const std::vector<int64_t>& table_offsets) const;

  const VersionJob job_;
  OutputArchive& out_;
  const int64_t date_;
  const uint32_t htsize_;  // the id of the first fragment that the version can add
  const int64_t announced_csize_;
  const Entry* listing_ = nullptr;
  int64_t header_end_ = 0;
  int64_t csize_ = 0;
  bool is_empty_ = true;
  engine::StringBuffer journal_;  // the h and i blocks
};

}  // namespace add
