/*
 * Runs work on several threads and gathers the first failure. parallel_for lets its workers draw
 * item numbers from one shared counter, so a slow item delays only the worker that took it.
 */
#include "foundation/work_queue.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

ThreadGroup::~ThreadGroup() {
  request_stop();
  threads_.clear();
}

void ThreadGroup::start(std::function<void()> work) try {
  threads_.emplace_back([this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        if (!first_error_) first_error_ = std::current_exception();
      }
      request_stop();
    }
  });
} catch (const std::system_error&) {
  throw ThreadNotStarted("starting a worker thread");
}

void ThreadGroup::wait() {
  threads_.clear();
  // No lock is needed here: the joins above have ended the threads that could write it.
  if (first_error_) std::rethrow_exception(std::exchange(first_error_, nullptr));
}

void parallel_for(size_t count, size_t threads, const std::function<void(size_t item, size_t worker)>& work) {
  std::atomic<size_t> next_item = 0;
  ThreadGroup group;
  const auto take_items = [&, stop = group.stop_token()](size_t worker) {
    for (size_t item; !stop.stop_requested() && (item = next_item++) < count;) work(item, worker);
  };
  // The caller is worker 0, so 3 items and 8 threads start only two threads.
  for (size_t worker = 1; worker < std::min(threads, count); ++worker) {
    group.start([take_items, worker] { take_items(worker); });
  }
  // If this throws, wait() is skipped, and unwinding destroys the group, which stops and joins the
  // others while next_item still exists.
  take_items(0);
  group.wait();
}
