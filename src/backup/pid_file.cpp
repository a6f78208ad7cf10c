/*
 * Records a running backup in a file that its owner creates exclusively and keeps locked.
 * PidFile::claim stores the open handle in file_, and that handle marks ownership from then on.
 * The destructor and the Ctrl-C handler remove the file only when the handle is set, so a run
 * without it leaves the file alone.
 */
#include "backup/pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/own_files.h"

namespace backup {

bool is_backup_running(const std::string& pid_file) {
  print_debug("85098: Pid check |%s|\n", pid_file.c_str());
  if (!path_exists(pid_file)) {
    print_debug("85091: pid does not exits %s\n", pid_file.c_str());
    return false;
  }
  // Only the run's own is read, so its lines are no other file's.
  const std::vector<std::string> lines = readfiletoarray(pid_file, Keeper::kRun).value_or(std::vector<std::string>{});
  for (size_t i = 0; i < lines.size(); ++i) print_message("85101: PID %03zu %s\n", i, lines[i].c_str());
  return true;
}

bool is_pid_file_locked(const std::string& pid_file) {
  const File found = open_own_file(pid_file, O_RDONLY);
  return found && !found.try_lock();
}

PidFile::Claim PidFile::claim(bool take_over) try {
  const auto hold = hold_off_interrupt();
  if (take_over) {
    // Granted without ownership: file_ stays empty, so neither the destructor nor Ctrl-C removes
    // the living run's file.
    if (is_pid_file_locked(path_)) return Claim::kGranted;
    unlink(path_.c_str());
  }
  File file = File::create_exclusive(path_, 0600);
  if (!file) return errno == EEXIST && !take_over ? Claim::kTaken : Claim::kFailed;
  if (!file.try_lock()) return Claim::kTaken;
  // Ownership is stored before the write, so if the write throws, the destructor still removes the
  // file.
  file_ = std::move(file);
  file_.write("Starting backup @ " + format_date(now_decimal_date()) + "\n");
  return Claim::kGranted;
} catch (const RefusedFile&) {
  throw;
} catch (const FileError&) {
  return Claim::kFailed;
}

PidFile::~PidFile() {
  const auto hold = hold_off_interrupt();
  if (file_) unlink(path_.c_str());
  file_ = File();
}

void PidFile::release_on_interrupt() {
  if (!file_) return;
  const bool removed = unlink(path_.c_str()) == 0;
  print_naming({path_}, "54766: %s <<%s>>\n", removed ? "Erased pid  " : "*FAILED* delete of", path_.c_str());
}

}  // namespace backup
