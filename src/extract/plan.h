#pragma once

// Which fragments of which blocks go where. Worked out once, so that a worker only follows its block's list.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/name_mapping.h"

namespace extract {

// An entry of the index, which outlives it, and its place on disk.
struct Item {
  const std::string* stored_name;
  const DT* entry;
  OutputName output;
};

struct PlannedFile : Item {
  explicit PlannedFile(Item item) : Item(std::move(item)) {}

  size_t fragment_count() const { return entry->ptr.size(); }
  bool is_streamed() const { return entry->size < 0; }
  int64_t size() const { return std::max<int64_t>(entry->size, 0); }
  bool is_complete() const { return !failed && placed == fragment_count(); }

  size_t number = 0;               // its position in the plan
  std::atomic<size_t> placed = 0;  // fragments that have arrived
  std::atomic<bool> failed = false;
  bool truncates = false;  // an old file of that name could not be removed, and is written over
  bool created = false;    // guarded by the DiskSink
};

// Fragments that follow each other both in their block and in the file.
struct Run {
  int64_t offset;  // in the file
  uint32_t first_id;
  uint32_t count;
  uint32_t repeats = 1;  // a terabyte of zeros is one run
};

// All that one file takes from one block.
struct Piece {
  PlannedFile* file;
  size_t first_run = 0;
  size_t run_count = 0;
  size_t fragments = 0;
  int64_t bytes = 0;
};

struct BlockPlan {
  const Block* block = nullptr;  // null for the files that have no fragment at all
  uint32_t needed = 0;           // leading fragments to decompress
  std::vector<Piece> pieces;     // in the order of the files
  std::vector<Run> runs;

  std::span<const Run> runs_of(const Piece& piece) const {
    return std::span(runs).subspan(piece.first_run, piece.run_count);
  }
};

class Plan {
 public:
  // The number that the line about a file with impossible fragment ids shows.
  enum class Origin { kChunk = 1, kExtract = 2, kTest = 3 };

  // The index's block list must be sound.
  Plan(const ArchiveIndex& index, Origin origin) : index_(index), origin_(origin) {}

  // A file with impossible fragment ids is reported, counted and left out.
  void add(Item item);

  const ArchiveIndex& index() const { return index_; }
  std::deque<PlannedFile>& files() { return files_; }
  const std::deque<PlannedFile>& files() const { return files_; }
  // In archive order. Streamed files are in none of them.
  const std::map<const Block*, BlockPlan>& blocks() const { return blocks_; }
  int64_t bytes_total() const { return bytes_total_; }
  int bad_files() const { return bad_files_; }

 private:
  bool has_sound_ids(const DT& entry) const;
  void add_runs(PlannedFile& file);
  BlockPlan& block_plan(const Block* block);

  const ArchiveIndex& index_;
  const Origin origin_;
  std::deque<PlannedFile> files_;
  std::map<const Block*, BlockPlan> blocks_;
  int64_t bytes_total_ = 0;
  int bad_files_ = 0;
};

// Lists the files that did not come out whole, under "Failed (extracted/total fragments, file):", and counts them.
// Under -stdout the list goes to standard error.
struct FailureLines {
  const char* heading_number;
  const char* label;
  bool by_stored_name = false;  // for a run whose outputs are temporary, or none
};
int list_incomplete_files(const Plan& plan, const FailureLines& lines);

}  // namespace extract
