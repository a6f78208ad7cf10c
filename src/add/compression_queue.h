#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "engine/streams.h"
#include "foundation/work_queue.h"

namespace add {

// How one block is to be compressed and labelled.
struct BlockLabel {
  std::string method;
  std::string name;
  std::string comment;
};

// Compresses blocks on up to T threads, and writes them from one more thread in the order of their submission. At most
// 2T - 1 blocks are under way, so a slow one does not hold up the others. With T = 1 no thread is started.
//
// The first failure is reported where it happens and stops all threads; submit or finish then throws it, as Stopped.
// Nobody else may use the output between the first submit and finish.
class CompressionQueue {
 public:
  CompressionQueue(engine::Writer& out, size_t threads) : out_(out), threads_(threads) {}

  // Exchanges the block for an empty buffer, which has often been used before. Waits while the queue is full.
  void submit(engine::StringBuffer& block, BlockLabel label);
  // Returns, once all are written, the compressed size of each block.
  std::vector<uint32_t> finish();

  int64_t bytes_written() const { return bytes_written_.load(std::memory_order_relaxed); }

 private:
  struct CompressionSlot {
    BlockLabel label;
    engine::StringBuffer in;
    engine::StringBuffer out{0};
    bool compressed = false;
  };

  size_t slot_count() const { return 2 * threads_ - 1; }
  void compress(CompressionSlot& slot, size_t block_number) const;
  void write(const CompressionSlot& slot);
  void block_compress_thread();
  void writeThread();

  engine::Writer& out_;
  const size_t threads_;
  std::atomic<int64_t> bytes_written_ = 0;
  std::vector<uint32_t> block_sizes_;  // the writer's

  std::mutex mutex_;
  std::condition_variable_any room_, work_, compressed_;
  // Guarded by mutex_. Blocks are numbered from 0; `slots_` starts with block `written_`.
  std::deque<CompressionSlot> slots_;
  size_t submitted_ = 0, claimed_ = 0, written_ = 0;
  size_t uncompressed_ = 0;
  bool closed_ = false;
  std::vector<engine::StringBuffer> spare_inputs_;

  ThreadGroup workers_;
};

// Makes room for that many bytes in an empty buffer. Memory is taken only as it is filled, in few page faults.
void reserve_large(engine::StringBuffer& buffer, size_t size);

// Prints that the archive could not be written, and throws Stopped.
[[noreturn]] void stop_after_write_failure(const std::exception& error);

}  // namespace add
