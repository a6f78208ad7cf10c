#pragma once

// The file whose existence says that a backup is running, or that the last one was killed.

#include <string>

#include "foundation/file.h"
#include "foundation/interrupt.h"

namespace backup {

// Whether the pid file exists; shows its lines when it does.
[[nodiscard]] bool is_backup_running(const std::string& pid_file);
// Whether a running backup holds the pid file, as it does from its claim to its end.
[[nodiscard]] bool is_pid_file_locked(const std::string& pid_file);

// This run's pid file. Once claimed, it is removed by the destructor or by Ctrl-C.
class PidFile {
 public:
  enum class Claim { kGranted, kTaken, kFailed };

  explicit PidFile(std::string path) : path_(std::move(path)) {}
  ~PidFile();

  // Of runs that start together only one succeeds. `take_over` succeeds whatever it finds: it replaces the file of a
  // run that has died, and leaves that of a living one to its owner.
  [[nodiscard]] Claim claim(bool take_over);

 private:
  void release_on_interrupt();

  const std::string path_;
  File file_;  // open and locked while it is ours; guarded by hold_off_interrupt()
  InterruptGuard guard_{InterruptStage::kPidFile, [this] { release_on_interrupt(); }};
};

}  // namespace backup
