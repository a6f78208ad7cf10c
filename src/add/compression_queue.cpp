/*
 * Passes blocks from the submitting thread through a group of compressors to a single writer.
 * submit appends a slot, block_compress_thread claims slots in order and compresses them without
 * the lock, and writeThread takes only the front slot, which keeps the output in order. Slots,
 * counters and flags are shared under one mutex. finish must follow the last submit: it closes the
 * queue, waits for the threads and hands over the block sizes.
 */
#include "add/compression_queue.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "add/stopped.h"
#include "engine/array.h"
#include "engine/compress_block.h"
#include "engine/error.h"
#include "engine/pooled_table.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/file.h"

namespace add {
namespace {

constexpr size_t kLargeBlock = 2 << 20;

}  // namespace

void reserve_large(engine::StringBuffer& buffer, size_t size) {
  // The allocator hands anything this large straight back to the system, rather than keep it for the thread.
  constexpr size_t kNeverKept = 32 << 20;
  // A block of 3 MiB thus asks for 32 MiB of room, while the advice on huge pages covers only the
  // 3 MiB.
  buffer.make_room(std::max(size, kNeverKept));
  engine::advise_huge_pages(buffer.bytes(), size);
}

void stop_after_write_failure(const std::exception& error) {
  print_message("48153: kelvarium exiting from writeThread: %s\n", error.what());
  // Only a FileError carries an error number. An exhausted quota is reported as a full disk too.
  if (const auto* file_error = dynamic_cast<const FileError*>(&error)) {
    const bool is_full = file_error->error_number() == ENOSPC || file_error->error_number() == EDQUOT;
    print_message(
        "48154: %sThis version is not added, and what it wrote is taken back: the versions before it are "
        "whole%s\n",
        is_full ? "The disk is full. " : "", is_full ? ", and the next add goes on once there is room" : "");
  }
  engine::set_last_error_text("exiting from writethread");
  throw Stopped{};
}

void CompressionQueue::submit(engine::StringBuffer& block, BlockLabel label) {
  // The block is compressed and written before submit returns, and the caller gets its own buffer
  // back, emptied by compress.
  if (threads_ <= 1) {
    CompressionSlot slot{.label = std::move(label), .in = std::move(block)};
    compress(slot, 0);
    write(slot);
    block = std::move(slot.in);
    return;
  }
  // Threads start only as blocks arrive: with 4 threads allowed, two blocks start the writer and
  // two compressors. submitted_ can be read without the lock here because only submit changes it.
  if (submitted_ == 0) workers_.start([this] { writeThread(); });
  if (submitted_ < threads_) workers_.start([this] { block_compress_thread(); });

  std::unique_lock lock(mutex_);
  // With 4 threads the wait lasts while 7 slots are taken or 4 blocks are not yet compressed.
  const std::stop_token stop = workers_.stop_token();
  // Blocks that only wait for a compressor would cost memory and gain nothing.
  room_.wait(lock, stop, [this] { return slots_.size() < slot_count() && uncompressed_ < threads_; });
  // The lock must be released first, since the other threads need it to notice the stop and end.
  // The wait then passes their failure on.
  if (stop.stop_requested()) {
    lock.unlock();
    workers_.wait();
  }
  slots_.push_back({.label = std::move(label), .in = std::move(block)});
  ++submitted_;
  ++uncompressed_;
  work_.notify_one();
  if (!spare_inputs_.empty()) {
    block = std::move(spare_inputs_.back());
    spare_inputs_.pop_back();
  }
}

std::vector<uint32_t> CompressionQueue::finish() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock, so that a thread between testing its condition and falling asleep cannot
    // miss the change.
    closed_ = true;
  }
  work_.notify_all();
  compressed_.notify_one();
  workers_.wait();
  spare_inputs_.clear();
  engine::release_idle_tables();
  return std::move(block_sizes_);
}

void CompressionQueue::compress(CompressionSlot& slot, size_t block_number) const {
  try {
    if (slot.in.size() >= kLargeBlock) reserve_large(slot.out, slot.in.size());
    engine::compress_block(slot.in, slot.out, slot.label.method, slot.label.name, slot.label.comment);
    slot.in.truncate(0);
  } catch (const std::exception& error) {
    // Job numbers repeat from 1 up to the slot count: with 7 slots, block 7 is job 1 again.
    print_message("48092: job %zu: %s\n", block_number % slot_count() + 1, failure_text(error).c_str());
    engine::set_last_error_text("job error");
    throw Stopped{};
  }
}

void CompressionQueue::write(const CompressionSlot& slot) {
  const std::string_view bytes = slot.out.view();
  try {
    out_.write(bytes.data(), bytes.size());
  } catch (const std::exception& error) {
    stop_after_write_failure(error);
  }
  block_sizes_.push_back(static_cast<uint32_t>(bytes.size()));
  bytes_written_ += std::ssize(bytes);
}

void CompressionQueue::block_compress_thread() {
  const std::stop_token stop = workers_.stop_token();
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, stop, [this] { return claimed_ < submitted_ || closed_; });
    // Without a stop, having nothing left to claim means that the queue is closed, so every
    // submitted block is claimed before the compressors end.
    if (stop.stop_requested() || claimed_ == submitted_) return;
    const size_t block_number = claimed_++;
    // If 3 blocks are written, block 5 is in slots_[2]. The reference outlives the unlock because
    // a deque keeps references to its other elements when its ends change, and the writer does not
    // remove a slot before it is marked compressed.
    CompressionSlot& slot = slots_[block_number - written_];
    lock.unlock();
    compress(slot, block_number);
    lock.lock();
    slot.compressed = true;
    // Moved out while the lock is still held, because the writer may remove the slot afterwards.
    spare_inputs_.push_back(std::move(slot.in));
    --uncompressed_;
    compressed_.notify_one();
    room_.notify_one();
  }
}

void CompressionQueue::writeThread() {
  const std::stop_token stop = workers_.stop_token();
  std::unique_lock lock(mutex_);
  while (true) {
    // A finished block behind an unfinished one has to wait. An empty queue ends the writer only
    // once it is closed.
    compressed_.wait(lock, stop, [this] { return slots_.empty() ? closed_ : slots_.front().compressed; });
    if (stop.stop_requested() || slots_.empty()) return;
    CompressionSlot& slot = slots_.front();
    lock.unlock();
    write(slot);
    // Frees the written bytes before the lock is taken again, so that this does not hold up the
    // other threads.
    slot.out = engine::StringBuffer();
    lock.lock();
    // The removal and the count must change under one lock, or the compressors would compute wrong
    // slot positions.
    slots_.pop_front();
    ++written_;
    room_.notify_one();
  }
}

}  // namespace add
