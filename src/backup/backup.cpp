// backup: guards one run of add, which writes the next part and extends the backup's index and hash list.

#include "archive/archive_lock.h"
#include "archive/backup_files.h"
#include "backup/backup_set.h"
#include "backup/pid_file.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace {

bool accept_name(const std::string& name) {
  if (extract_name_noext(name).empty()) {
    print_message("84334: You need a non-empty archive name\n");
    return false;
  }
  // Tested on the name as the user gave it, because backup() later overwrites it with the part
  // pattern.
  if (!has_wildcards(name)) return true;
  print_message("84339: Backup is for managed multipart, do not use ?\n");
  return false;
}

bool accept_index_folder(const std::string& folder) {
  print_verbose("85088: -index automagically managed g_backuposition |%s|\n", folder.c_str());
  if (!direxists(folder)) {
    print_naming({folder}, "90718: the folder (of -index) need to (already) exists %s\n", folder.c_str());
    return false;
  }
  set_color_yellow();
  print_message("90747: *** WARNING: It's YOUR job to preserve _backup.index and _backup.txt! ***\n");
  reset_color();
  return true;
}

// Judges the numbering of the existing parts before anything claims the pid file; a hole ends the
// run.
bool accept_parts(const std::string& pattern, const std::string& pid_file) {
  print_separator('+');
  const BackupPartSet parts = build_backup_part_set(pattern);
  if (!parts.no_holes) {
    print_message("84426: Multipart backup DOES NOT SEEMS GOOD!\n");
    print_message("84428: To prevent corruption no 'holes' in numeration allowed\n");
    print_message("84429: Manually fill with 0-bytes [ex touch] to bypass\n");
    return false;
  }
  print_message("84424: Multipart backup seems OK\n");
  print_verbose("84682: Last part %s\n", parts.lastpart.c_str());
  print_verbose("84683: Next part %s\n", parts.nextpart.c_str());
  print_verbose("85768: Pid       %s\n", pid_file.c_str());
  return true;
}

}  // namespace

// Each step relies on the ones before it: the names are checked, the lock is taken, a stopped
// consolidation is completed, the parts are judged, and only then is the pid file claimed and
// add() run.
int Archiver::backup() {
  if (!accept_name(archive)) return kStatusError;
  if (index_folder && !accept_index_folder(add_trailing_slash(*index_folder))) return kStatusError;
  g_index.clear();
  const backup::BackupSet set(archive, index_folder);
  // add() works on this member, so it has to see the part pattern instead of the user's name.
  archive = set.pattern;
  // Stays in scope until add() has returned, so the lock covers the checks as well as the writing.
  const std::optional<ArchiveLock> lock = ArchiveLock::take(set.pattern);
  if (!lock) return kStatusWarning;

  const std::string& pid_name = set.companions.pid_file;
  constexpr const char* kRunning = "85733: Quit because backup seems running. -space to bypass\n";
  if (set.seems_running()) return quit_for_pid_file(set, kRunning);
  // Comes after the running check, to leave the files of a live run alone, and before
  // accept_parts, which should see the first part in its final place.
  set.finish_stopped_consolidation();
  if (!accept_parts(archive, pid_name)) return kStatusError;

  backup::PidFile pid_file(pid_name);
  const backup::PidFile::Claim claim = pid_file.claim(g_space);
  // Catches a pid file that appeared after seems_running() looked, since the check and the claim
  // are separate steps.
  if (claim == backup::PidFile::Claim::kTaken) return quit_for_pid_file(set, kRunning);
  if (claim == backup::PidFile::Claim::kFailed) {
    print_naming({pid_name}, "85778: cannot write on pid %s (no writeable folder?)\n", pid_name.c_str());
    return kStatusError;
  }
  // pid_file and lock are destroyed only after add() has finished.
  return add();
}
