#pragma once

#include <optional>
#include <string>

#include "archive/backup_files.h"
#include "foundation/work_file.h"

namespace backup {

// The names of all files of the backup that the user calls `name`.
struct BackupSet {
  explicit BackupSet(const std::string& name, const std::optional<std::string>& index_folder = std::nullopt);

  // Looks for a pid file beside the parts and beside the hash list; never true under -space.
  [[nodiscard]] bool seems_running() const;
  // Whether the run that made such a pid file still holds it: a stopped one leaves it behind.
  [[nodiscard]] bool is_pid_file_held() const;
  // Completes what a consolidation into this backup, stopped while it put the new files in place, left half done.
  void finish_stopped_consolidation() const { finish_stopped_publication(first_part); }

  std::string pattern;
  std::string first_part;
  std::string plain_archive;  // the ordinary archive of the same name, which is no part of the backup
  BackupCompanions companions;
};

// For a command that meets a pid file of `set`: says that a backup runs, with `running_message`, or that an earlier one
// was stopped and left it, and how to go on. Returns the status to end with.
int quit_for_pid_file(const BackupSet& set, const char* running_message);

}  // namespace backup
