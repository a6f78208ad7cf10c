#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "foundation/failure.h"

// What a thread that cannot be started lacks is room for its stack.
class ThreadNotStarted : public OutOfMemory {
 public:
  using OutOfMemory::OutOfMemory;
};

// Threads that succeed or fail together: the first exception asks the others to stop, and reaches wait().
// Declare the group after everything its threads use; its destructor stops and joins them.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup();

  // Throws ThreadNotStarted when no thread can be started.
  void start(std::function<void()> work);
  // Joins all threads, then rethrows the first exception of any.
  void wait();

  void request_stop() { stop_.request_stop(); }
  // For polling, and for waits on a std::condition_variable_any.
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  std::mutex mutex_;
  std::exception_ptr first_error_;  // guarded by mutex_
  std::vector<std::jthread> threads_;
};

// The work queue: calls work(item, worker) for the items 0 to count - 1, handed out in order to at most `threads`
// workers numbered from 0. One worker runs on the calling thread. After an exception no further item is begun, and the
// exception reaches the caller.
void parallel_for(size_t count, size_t threads, const std::function<void(size_t item, size_t worker)>& work);
