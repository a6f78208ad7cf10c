#pragma once

// A file whose lock says that a run is at work on something, for as long as the run lives: the lock goes with its
// process, however that ends. The file names the run's process, and may carry a record of what the run changed
// elsewhere, so that a run that comes after a stopped one finds the record and can undo the change.

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "foundation/file.h"
#include "foundation/interrupt.h"

class RunLock {
 public:
  // Takes the lock of the file at `path`, which is created, mode 0600, when missing. A file that is not one of the
  // run's own, as open_own_file judges it, throws RefusedFile. Another process that holds it is told by holder().
  explicit RunLock(std::string path);
  // Removes the file, as long as the name still leads to it: what it records has been dealt with.
  ~RunLock() { release(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // kTaken: another process holds it. kFailed: it could not be had at all, for the reason in error().
  enum class State { kMissed, kHeld, kTaken, kFailed };
  State state() const { return state_; }
  bool is_held() const { return state_ == State::kHeld && file_; }
  const std::string& path() const { return path_; }
  // When taken: the process that holds it, 0 when it has not said yet.
  pid_t holder() const { return holder_; }
  // Whether it is this process that holds it already, through another lock of the same file.
  bool is_taken_by_this_process() const { return state_ == State::kTaken && holder_ == getpid(); }
  int error() const { return error_; }
  // What a stopped run left in the file besides its process id; empty for a file that was missing or cleared.
  const std::string& left_record() const { return left_record_; }

  // Replaces the record, durably, before the change that it records is made. Throws FileError.
  void record(std::string_view text);
  // Removes the file now; the lock ends with it.
  void release();
  // Ends the lock but leaves the file with its record, for the next run to find.
  void keep();

 private:
  // Leaves the state kMissed when the file was taken away before it was locked.
  void try_take();
  // Locks the opened file, and when it is had, makes it this run's record. Throws FileError.
  void lock(File file);
  void fail(int error);

  const std::string path_;
  File file_;  // open and locked while held; guarded by hold_off_interrupt()
  State state_ = State::kMissed;
  pid_t holder_ = 0;
  int error_ = 0;
  std::string left_record_;
  InterruptGuard guard_{InterruptStage::kTemporaryFiles, [this] { release(); }};
};

// Says that another run holds the lock, naming its process and that process's command line, or why the lock could not
// be had; `what` is the thing that the run would have worked on.
void report_held_lock(const RunLock& lock, std::string_view what);
