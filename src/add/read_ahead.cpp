#include "add/read_ahead.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/work_queue.h"

namespace add {
namespace {

constexpr size_t kMaxReaders = 8;
constexpr size_t kMaxQueuedMemory = 16 << 20;
// Small files are dealt out in runs of about this weight, so that threads seldom meet.
constexpr int64_t kRunWeight = 512 << 10;
constexpr int64_t kWeightOfOpening = 2 << 10;

// Consecutive entries that one thread reads.
struct Run {
  std::span<Entry* const> entries;
  std::list<Batch> batches;
  bool complete = false;
};

std::vector<Run> split_into_runs(std::span<Entry* const> entries) {
  std::vector<Run> runs;
  while (!entries.empty()) {
    size_t count = 0;
    for (int64_t weight = 0; count < entries.size() && weight < kRunWeight; ++count)
      weight += entries[count]->file().size + kWeightOfOpening;
    runs.push_back({.entries = entries.first(count)});
    entries = entries.subspan(count);
  }
  return runs;
}

// Readers claim the runs in order and queue their batches; the consumer empties one run after the other. A reader
// pauses while too much is queued, unless the consumer is waiting for that very reader.
class ReadAhead {
 public:
  ReadAhead(std::vector<Run> runs, const BlockLimits& limits, size_t readers) : runs_(std::move(runs)) {
    for (size_t i = 0; i < readers; ++i) readers_.start([this, &limits] { read_runs(limits); });
  }

  // The next batch, valid until the next call; null after the last. Rethrows a reader's exception.
  Batch* next() {
    std::unique_lock lock(mutex_);
    spare_.splice(spare_.begin(), current_);
    for (; head_ < runs_.size(); ++head_, room_.notify_all()) {
      Run& run = runs_[head_];
      if (!progress_.wait(lock, readers_.stop_token(), [&] { return !run.batches.empty() || run.complete; })) break;
      if (run.batches.empty()) continue;
      current_.splice(current_.begin(), run.batches, run.batches.begin());
      queued_memory_ -= current_.front().memory();
      room_.notify_all();
      return &current_.front();
    }
    lock.unlock();
    readers_.wait();
    return nullptr;
  }

 private:
  struct Cancelled {};

  void read_runs(const BlockLimits& limits) {
    size_t run = 0;
    BatchCutter cutter(limits, [&](Batch& batch) { queue(run, batch); });
    try {
      while (claim(run)) {
        for (Entry* entry : runs_[run].entries) cutter.cut(*entry);
        cutter.flush();
        const std::lock_guard lock(mutex_);
        runs_[run].complete = true;
        if (run == head_) progress_.notify_one();
      }
    } catch (const Cancelled&) {
      // Whoever cancelled has the reason.
    }
  }

  bool claim(size_t& run) {
    std::unique_lock lock(mutex_);
    if (next_run_ == runs_.size()) return false;
    run = next_run_++;
    wait_for_room(lock, run);
    return true;
  }

  void queue(size_t run, Batch& batch) {
    std::unique_lock lock(mutex_);
    // An idle consumer does this itself, so that one large file keeps two threads busy.
    if (!is_awaited(run)) {
      lock.unlock();
      batch.describe();
      lock.lock();
    }
    if (spare_.empty()) spare_.emplace_front();
    queued_memory_ += batch.memory();
    std::swap(batch, spare_.front());
    batch.clear();
    runs_[run].batches.splice(runs_[run].batches.end(), spare_, spare_.begin());
    if (run == head_) progress_.notify_one();
    wait_for_room(lock, run);
  }

  bool is_awaited(size_t run) const { return run == head_ && runs_[run].batches.empty(); }

  void wait_for_room(std::unique_lock<std::mutex>& lock, size_t run) {
    const std::stop_token stop = readers_.stop_token();
    room_.wait(lock, stop, [&] { return queued_memory_ < kMaxQueuedMemory || is_awaited(run); });
    if (stop.stop_requested()) throw Cancelled{};
  }

  std::mutex mutex_;
  std::condition_variable_any room_;
  std::condition_variable_any progress_;
  // Guarded by mutex_
  std::vector<Run> runs_;
  size_t next_run_ = 0;
  size_t head_ = 0;  // the run being consumed
  size_t queued_memory_ = 0;
  std::list<Batch> spare_;

  std::list<Batch> current_;  // the consumer's, if any
  ThreadGroup readers_;
};

}  // namespace

void read_in_batches(std::span<Entry* const> entries, const BlockLimits& limits, size_t threads,
                     const std::function<void(const Batch&)>& consume) {
  const auto describe_and_consume = [&](Batch& batch) {
    batch.describe();
    consume(batch);
  };
  if (threads > 1) {
    std::vector<Run> runs = split_into_runs(entries);
    const size_t readers = std::min({threads, kMaxReaders, runs.size()});
    ReadAhead read_ahead(std::move(runs), limits, readers);
    while (Batch* batch = read_ahead.next()) describe_and_consume(*batch);
    return;
  }
  BatchCutter cutter(limits, [&](Batch& batch) {
    describe_and_consume(batch);
    batch.clear();
  });
  for (Entry* entry : entries) cutter.cut(*entry);
  cutter.flush();
}

}  // namespace add
