#include "archive/archive_lock.h"

#include <unistd.h>

#include <memory>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

// The folders of `path` that do not exist yet, innermost first.
std::vector<std::string> missing_folders(const std::string& path) {
  std::vector<std::string> missing;
  for (std::string folder = strip_trailing_slashes(extract_path(path)); !folder.empty() && !path_exists(folder);
       folder = strip_trailing_slashes(extract_path(folder)))
    missing.push_back(folder);
  return missing;
}

void remove_empty_folders(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) rmdir(folder.c_str());
}

}  // namespace

std::string archive_lock_path(const std::string& archive) {
  if (!has_wildcards(archive)) return archive + ".lock";
  const std::string first = make_part_name(archive, 0);
  return first.substr(0, first.size() - extract_extension(first).size()) + "lock";
}

std::optional<ArchiveLock> ArchiveLock::take(const std::string& archive) {
  const std::string path = archive_lock_path(archive);
  std::vector<std::string> made = missing_folders(path);
  // A folder that cannot be made leaves the lock missing, and says why.
  if (!made.empty()) (void)make_private_dirs(path);
  auto lock = std::make_unique<RunLock>(path);
  if (lock->is_taken_by_this_process()) return ArchiveLock(nullptr, {});
  if (lock->is_held()) return ArchiveLock(std::move(lock), std::move(made));
  remove_empty_folders(made);
  report_held_lock(*lock, archive);
  return std::nullopt;
}

ArchiveLock::~ArchiveLock() {
  lock_.reset();
  remove_empty_folders(made_folders_);
}
