/*
 * Derives a backup's file names from the user's name once, and uses them to tell a running backup
 * from a stopped one.
 */
#include "backup/backup_set.h"

#include "backup/pid_file.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace backup {

// Members are initialised in the order of their declaration, so pattern must stay declared first:
// first_part and companions are built from it.
BackupSet::BackupSet(const std::string& name, const std::optional<std::string>& index_folder)
    : pattern(backup_part_pattern(name)),
      first_part(make_part_name(pattern, 1)),
      plain_archive(containing_folder(name) + extract_name_noext(name) + ".zpaq"),
      companions(backup_companions(pattern, index_folder)) {}

bool BackupSet::seems_running() const {
  if (g_space) return false;
  // With an index folder, the pid file has another path than beside the parts. Both are looked at,
  // so a run started without that folder is noticed too.
  const std::string beside_parts = backup_companions(pattern, std::nullopt).pid_file;
  return is_backup_running(beside_parts) ||
         (companions.pid_file != beside_parts && is_backup_running(companions.pid_file));
}

// Unlike seems_running(), this ignores -space and asks for a lock, not for mere existence.
bool BackupSet::is_pid_file_held() const {
  const std::string beside_parts = backup_companions(pattern, std::nullopt).pid_file;
  return is_pid_file_locked(beside_parts) || is_pid_file_locked(companions.pid_file);
}

int quit_for_pid_file(const BackupSet& set, const char* running_message) {
  if (set.is_pid_file_held()) {
    print_message("%s", running_message);
  } else {
    print_message(
        "85734: Quit because an earlier backup was stopped and left its pid file: run again with -space once "
        "to go on\n");
  }
  return kStatusWarning;
}

}  // namespace backup
