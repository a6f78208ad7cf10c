#pragma once

#include <cstdint>
#include <string>

#include "add/compression_queue.h"
#include "add/plan.h"
#include "add/tally.h"
#include "archive/attr_extension.h"
#include "engine/streams.h"

namespace add {

// Builds the i blocks of one version in memory, compressing them on several threads.
class FileRecords {
 public:
  FileRecords(int64_t date, size_t threads, Tally& tally);

  // The deletions, then a record for every entry that differs from its archived copy.
  void record_changes(Plan& plan);
  // A record that is nothing but a name, as version comments are.
  void record_note(const std::string& text);
  // Ends the current block, unless it is empty.
  void close_block();
  // Whether no record has been made.
  bool is_empty() const { return block_count_ == 0 && block_.size() == 0; }
  // All blocks, ready to be written.
  engine::StringBuffer finish();

 private:
  void record_file(Entry& entry);
  FileChecks checks_of(const Entry& entry);
  void close_block_when_full();

  const int64_t date_;
  Tally& tally_;
  const std::string folder_hash_;
  engine::StringBuffer block_;
  uint32_t block_count_ = 0;
  engine::StringBuffer compressed_;
  CompressionQueue queue_;
};

}  // namespace add
