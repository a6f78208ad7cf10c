#pragma once

// The threads that turn a plan into bytes: each claims a block, decompresses and verifies it, and hands its pieces to a
// sink. Once no block is left to claim, idle workers take over pieces of the others' blocks, so that a block of ten
// thousand small files is not written by one thread. Memory is one decompressed block for each worker.

#include <cstddef>
#include <span>
#include <string_view>

#include "archive/block_reader.h"
#include "archive/input_archive.h"
#include "extract/plan.h"

namespace extract {

// Where the bytes go. Workers call it at the same time, each with its own number, and never with unverified bytes.
class Sink {
 public:
  virtual ~Sink() = default;

  // Once for each block, before any of its pieces; a damaged one holds only some of its fragments.
  virtual void examine(const BlockPlan& /*plan*/, const BlockReader& /*block*/) {}
  // Adds the piece's fragments to the file's `placed`, or marks the file as failed. This one drops the bytes.
  virtual void place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker);
  // True for a sink that cannot leave a gap.
  virtual bool stops_at_damage() const { return false; }
};

// The messages of w -ramdisk have numbers of their own.
enum class WorkerVoice { kBlocks, kRamdisk };

struct WorkerReport {
  double largest_block_memory = 0;  // the most memory that a block's model needed
  bool lacked_memory = false;       // a block could not be decoded even with the memory of the other workers free
};

// Runs the plan's d blocks. A damaged block is reported, and is placed as far as its fragments decode and check: only
// the files that lack one of them are left incomplete. One that finds no memory is reported and leaves its files so.
WorkerReport run_workers(const Plan& plan, const InputArchive& archive, Sink& sink, size_t threads,
                         WorkerVoice voice = WorkerVoice::kBlocks);

bool is_all_zeros(std::string_view bytes);

}  // namespace extract
