#include "backup/pid_file.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"

namespace backup {

bool is_backup_running(const std::string& pid_file) {
  print_debug("85098: Pid check |%s|\n", pid_file.c_str());
  if (!path_exists(pid_file)) {
    print_debug("85091: pid does not exits %s\n", pid_file.c_str());
    return false;
  }
  const std::vector<std::string> lines = readfiletoarray(pid_file).value_or(std::vector<std::string>{});
  for (size_t i = 0; i < lines.size(); ++i) print_message("85101: PID %03zu %s\n", i, lines[i].c_str());
  return true;
}

PidFile::Claim PidFile::claim(bool take_over) try {
  const auto hold = hold_off_interrupt();
  if (take_over) unlink(path_.c_str());
  File file = File::create_exclusive(path_);
  if (!file) return errno == EEXIST && !take_over ? Claim::kTaken : Claim::kFailed;
  claimed_ = true;
  file.write("Starting backup @ " + format_date(now_decimal_date()) + "\n");
  file.close();
  return Claim::kMade;
} catch (const FileError&) {
  return Claim::kFailed;
}

PidFile::~PidFile() {
  const auto hold = hold_off_interrupt();
  if (std::exchange(claimed_, false)) unlink(path_.c_str());
}

void PidFile::release_on_interrupt() {
  if (!std::exchange(claimed_, false)) return;
  const bool removed = unlink(path_.c_str()) == 0;
  print_message("54766: %s <<%s>>\n", removed ? "Erased pid  " : "*FAILED* delete of", path_.c_str());
}

}  // namespace backup
