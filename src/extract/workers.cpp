/*
 * Turns each block of the plan into a job that passes from claimed to loaded to used up. A worker
 * decodes a block into its own reader, publishes the job under the lock, and then places the
 * pieces together with any idle workers. Those draw stretches of pieces from an atomic counter, so
 * no piece is placed twice. Blocks that met a memory shortage are set aside and tried again by one
 * thread after the others have ended. Damage is reported fragment by fragment, and stops the run
 * only if the sink demands it.
 */
#include "extract/workers.h"

#include <algorithm>
#include <cinttypes>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/progress.h"
#include "foundation/work_queue.h"
#include "options/options.h"

namespace extract {

namespace {

// Neighbours in a block's list share folders, and a folder admits one new file at a time: a worker takes a long stretch
// of the list, so that it seldom meets another there.
constexpr size_t kSmallestBatch = 32;
// With 4 workers, a block of 4000 pieces is dealt out in stretches of 4000 / 16 = 250, and one of
// 100 pieces in stretches of 32, the minimum.
constexpr size_t kBatchesPerWorker = 4;

struct BlockJob {
  explicit BlockJob(const BlockPlan& block_plan) : plan(block_plan) {}
  bool has_pieces_left() const { return next_piece < plan.pieces.size(); }

  const BlockPlan& plan;
  // Null until the claimer has finished loading; it is set under the lock before helpers can find
  // the job.
  const BlockReader* loaded = nullptr;  // the claimer's
  std::atomic<size_t> next_piece = 0;
};

// What the workers of one run share.
class DecompressionControl {
 public:
  // Starts no more workers than there are stretches to hand out: blocks of 10 and 100 pieces make
  // 1 + 4 = 5, so 8 threads become 5. A thread count of 0 is taken as 1, and a plan without blocks
  // gets no workers.
  DecompressionControl(const Plan& plan, const InputArchive& archive, Sink& sink, size_t threads, WorkerVoice voice)
      : plan_(plan), sink_(sink), ramdisk_(voice == WorkerVoice::kRamdisk) {
    size_t batches = 0;
    for (const auto& [block, block_plan] : plan.blocks()) {
      unclaimed_.push_back(&jobs_.emplace_back(block_plan));
      batches += block_plan.pieces.size() / kSmallestBatch + 1;
    }
    while (readers_.size() < std::min(std::max<size_t>(threads, 1), batches))
      readers_.emplace_back(archive, plan.index());
  }

  WorkerReport run() {
    parallel_for(readers_.size(), readers_.size(), [this](size_t worker, size_t) { block_decompress_thread(worker); });
    // What found no memory beside the other workers' models may find it alone.
    const std::vector<BlockJob*> starved = std::exchange(starved_, {});
    // A worker quits after a memory shortage, so blocks that nobody claimed may remain as well,
    // and this loop takes them too. As starved_ was emptied above, it ends up holding just the
    // blocks that failed in this second round.
    unclaimed_.insert(unclaimed_.begin(), starved.begin(), starved.end());
    while (BlockJob* job = claim()) work_on(*job, 0);

    WorkerReport report{.lacked_memory = !starved_.empty()};
    for (const BlockReader& reader : readers_) {
      report.largest_block_memory = std::max(report.largest_block_memory, reader.largest_block_memory());
    }
    return report;
  }

 private:
  enum class Load { kDone, kDamaged, kNoMemory };

  // A worker helps only once every block is claimed, so no block is replaced while a helper reads it.
  void block_decompress_thread(size_t worker) {
    while (BlockJob* job = claim()) {
      if (work_on(*job, worker) == Load::kNoMemory) return;
    }
    while (BlockJob* job = await_loaded_job()) place_pieces(*job, worker);
  }

  // The block leaves the queue and loading_ rises under one lock. Otherwise a helper could see an
  // empty queue with nothing loading and leave too early.
  BlockJob* claim() {
    const std::lock_guard lock(job_lock_);
    if (unclaimed_.empty() || abandoned_) return nullptr;
    BlockJob* job = unclaimed_.front();
    unclaimed_.pop_front();
    ++loading_;
    return job;
  }

  // The job is published before its pieces are placed, so that helpers can join in at once. A
  // block without memory is never published, since its reader has nothing to offer.
  Load work_on(BlockJob& job, size_t worker) {
    const Load result = load(job.plan, worker);
    {
      const std::lock_guard lock(job_lock_);
      --loading_;
      if (result != Load::kNoMemory) {
        job.loaded = &readers_[worker];
        loaded_.push_back(&job);
      } else if (sink_.stops_at_damage()) {
        abandoned_ = true;
      } else {
        starved_.push_back(&job);
      }
    }
    // Needed after a failed load too: loading_ may have reached 0, and sleeping helpers must wake
    // up to learn that no work is coming.
    loaded_changed_.notify_all();
    if (result != Load::kNoMemory) place_pieces(job, worker);
    return result;
  }

  // Returns null once no loaded job has pieces left and none is still loading. The counter spreads
  // helpers in turn: with 3 jobs they get 0, 1, 2, then 0 again.
  BlockJob* await_loaded_job() {
    std::unique_lock lock(job_lock_);
    loaded_changed_.wait(lock, [this] {
      std::erase_if(loaded_, [](const BlockJob* job) { return !job->has_pieces_left(); });
      return !loaded_.empty() || loading_ == 0;
    });
    return loaded_.empty() ? nullptr : loaded_[helpers_++ % loaded_.size()];
  }

  // The pieces of a damaged block that lack a fragment stay behind, and their files incomplete.
  void place_pieces(BlockJob& job, size_t worker) {
    const std::span<const Piece> pieces = job.plan.pieces;
    const size_t batch = std::max(kSmallestBatch, pieces.size() / (kBatchesPerWorker * readers_.size()));
    // fetch_add gives each caller a stretch of its own. The counter may run past the end, which
    // just tells later callers that nothing is left.
    for (size_t first; (first = job.next_piece.fetch_add(batch)) < pieces.size();) {
      int64_t bytes = 0;
      for (const Piece& piece : pieces.subspan(first, std::min(batch, pieces.size() - first))) {
        const std::span<const Run> runs = job.plan.runs_of(piece);
        // A piece goes to the sink only if all its fragments are held; an empty list of runs
        // passes. Skipped pieces still count as progress, so that the total can be reached.
        if (std::ranges::all_of(runs, [&](const Run& run) { return job.loaded->holds(run.first_id, run.count); })) {
          sink_.place(piece, runs, *job.loaded, worker);
        } else if (sink_.stops_at_damage()) {
          return abandon();
        }
        bytes += piece.bytes;
      }
      show_progress(plan_.bytes_total(), bytes_done_ += bytes);
    }
  }

  // Only keeps further blocks from being claimed; workers on blocks already loaded carry on with
  // them.
  void abandon() {
    const std::lock_guard lock(job_lock_);
    abandoned_ = true;
  }

  // A damaged block is still placed, as far as its fragments decode and check.
  Load load(const BlockPlan& plan, size_t worker) {
    // Without a block there is nothing to decode or examine, but the job's pieces are still
    // placed.
    if (plan.block == nullptr) return Load::kDone;
    BlockReader& reader = readers_[worker];
    Load result = Load::kDone;
    try {
      // bad_alloc must be caught first, as it is itself a std::exception and would otherwise pass
      // for damage.
      reader.load(*plan.block, plan.needed);
    } catch (const std::bad_alloc& error) {
      report_starvation(plan, worker + 1, error);
      return Load::kNoMemory;
    } catch (const std::exception& error) {
      report_damage(plan, worker + 1, error, reader);
      result = Load::kDamaged;
    }
    // Runs before work_on publishes the job, so the sink sees the block before any worker places
    // its pieces.
    sink_.examine(plan, reader);
    return result;
  }

  void report_starvation(const BlockPlan& plan, size_t job_number, const std::bad_alloc& error) const {
    print_notice("%s: Job %zu killed: %s decoding [%u..%u] at %" PRId64 "\n", ramdisk_ ? "31341" : "28738", job_number,
                 failure_text(error).c_str(), plan.block->start, plan.block->start + plan.needed - 1,
                 plan.block->offset);
    engine::set_last_error_text(ramdisk_ ? "31341 Job killed" : "Job killed");
  }

  // One line for each run of fragments that the block lacks, with what befell its first.
  void report_damage(const BlockPlan& plan, size_t job_number, const std::exception& error,
                     const BlockReader& reader) const {
    // Held for the whole report, so that lines of other workers do not fall between those of this
    // block.
    const auto lock = lock_console();
    const uint32_t end = plan.block->start + plan.needed;
    // For fragments 10 to 15 with only 10 and 13 held, the lines cover [11..12] and [14..15].
    for (uint32_t first = plan.block->start; first < end; ++first) {
      if (reader.holds(first)) continue;
      uint32_t last = first;
      while (last + 1 < end && !reader.holds(last + 1)) ++last;
      // Decoded but not held means that the checksum failed; not decoded means that the data never
      // came out.
      if (reader.decoded(first)) {
        report_mismatch(plan, job_number, first, last);
      } else {
        report_loss(plan, job_number, first, last, error);
      }
      first = last;
    }
  }

  void report_mismatch(const BlockPlan& plan, size_t job_number, uint32_t first, uint32_t last) const {
    print_notice("%s: Job %zu: fragment %u size %d checksum failed\n", ramdisk_ ? "31327" : "48567", job_number, first,
                 plan_.index().ht[first].usize);
    engine::set_last_error_text(ramdisk_ ? "31327: fragment checksum failed" : "fragment checksum failed");
    report_skipping(plan, job_number, first, last, "31330 ", "bad checksum");
  }

  void report_loss(const BlockPlan& plan, size_t job_number, uint32_t first, uint32_t last,
                   const std::exception& error) const {
    // This code is shown only for -ramdisk with debugging on; a block that came out too short
    // replaces it below.
    const char* ramdisk_code = std::string_view(error.what()) == "archive block not found" ? "31284 " : "";
    if (const auto* cut = dynamic_cast<const BlockTooShort*>(&error)) {
      print_notice("%s: output [%u..%u] %zu of %zu bytes\n", ramdisk_ ? "31836" : "48672", plan.block->start,
                   plan.block->start + plan.needed - 1, cut->bytes, cut->needed);
      ramdisk_code = "31838 ";
    }
    report_skipping(plan, job_number, first, last, ramdisk_code, error.what());
  }

  void report_skipping(const BlockPlan& plan, size_t job_number, uint32_t first, uint32_t last,
                       const char* ramdisk_code, const char* reason) const {
    print_notice("%s: Job %zu: skipping [%u..%u] at %" PRId64 ": %s%s\n", ramdisk_ ? "31355" : "48719", job_number,
                 first, last, plan.block->offset, ramdisk_ && g_debug ? ramdisk_code : "", reason);
  }

  const Plan& plan_;
  Sink& sink_;
  const bool ramdisk_;
  // A deque, because unclaimed_, loaded_ and starved_ point into it, and growing at the end leaves
  // its elements where they are.
  std::deque<BlockJob> jobs_;
  std::deque<BlockReader> readers_;  // by worker
  std::atomic<int64_t> bytes_done_ = 0;

  std::mutex job_lock_;  // guards all below
  std::condition_variable loaded_changed_;
  std::deque<BlockJob*> unclaimed_;
  std::vector<BlockJob*> loaded_;
  std::vector<BlockJob*> starved_;
  // Blocks claimed whose load has not ended yet; helpers wait while it is above 0.
  size_t loading_ = 0;
  size_t helpers_ = 0;
  bool abandoned_ = false;
};

}  // namespace

// Counts the fragments as placed without looking at the bytes, which is enough for a run that only
// checks.
void Sink::place(const Piece& piece, std::span<const Run>, const BlockReader&, size_t) {
  piece.file->placed += piece.fragments;
}

WorkerReport run_workers(const Plan& plan, const InputArchive& archive, Sink& sink, size_t threads, WorkerVoice voice) {
  return DecompressionControl(plan, archive, sink, threads, voice).run();
}

// Compares the bytes with themselves shifted by one: if the first is zero and each equals the
// next, all are zero. For 0, 0, 1 it compares 0, 0 with 0, 1 and fails. Empty input counts as all
// zeros, and is tested first because bytes[0] would not exist.
bool is_all_zeros(std::string_view bytes) {
  return bytes.empty() || (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

}  // namespace extract
