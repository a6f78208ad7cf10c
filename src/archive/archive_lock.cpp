#include "archive/archive_lock.h"

#include <cerrno>
#include <memory>

#include "foundation/console.h"
#include "foundation/paths.h"

std::string archive_lock_path(const std::string& archive) {
  if (!has_wildcards(archive)) return archive + ".lock";
  const std::string first = make_part_name(archive, 0);
  return first.substr(0, first.size() - extract_extension(first).size()) + "lock";
}

std::optional<ArchiveLock> ArchiveLock::take(const std::string& archive) {
  auto lock = std::make_unique<RunLock>(archive_lock_path(archive));
  // Where there is no folder yet, there is no archive either, and no other run at work on it.
  const bool is_new_folder = lock->state() == RunLock::State::kFailed && lock->error() == ENOENT;
  if (lock->is_taken_by_this_process() || is_new_folder) return ArchiveLock(nullptr);
  if (lock->is_held()) return ArchiveLock(std::move(lock));
  report_held_lock(*lock, archive);
  return std::nullopt;
}
