#pragma once

// A run that writes a backup chain (zfsbackup, zfsproxbackup, backup, consolidatebackup, add -dataset) holds the lock
// of its archive from before it looks at anything until it ends: "NAME.zpaq.lock" beside an archive, and
// "N_00000000.lock" beside the parts of a backup N. A second run on the same archive is refused at once, with the
// first one's process named; a run that was killed leaves only a file that the next run takes over.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/run_lock.h"

// The lock file of an archive, or of the backup whose part pattern is given.
std::string archive_lock_path(const std::string& archive);

class ArchiveLock {
 public:
  // Nothing, after a message that names the run at work on the archive, or why the lock cannot be had. A run takes it
  // once: a step that the run nests in itself gets it too.
  static std::optional<ArchiveLock> take(const std::string& archive);

  // What the run records here before it changes something outside its archive, so that the next run can put that back
  // after one that was killed (see RunLock). A nested step records nothing.
  std::string left_record() const { return lock_ ? lock_->left_record() : ""; }
  void record(std::string_view text) {
    if (lock_) lock_->record(text);
  }

 private:
  explicit ArchiveLock(std::unique_ptr<RunLock> lock) : lock_(std::move(lock)) {}

  std::unique_ptr<RunLock> lock_;  // null for a nested step
};
