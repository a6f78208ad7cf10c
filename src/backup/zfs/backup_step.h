#pragma once

// One run of zfsbackup: the next snapshot of a chain is taken, and its stream stored, by a shell script.

#include <string>

namespace zfs {

struct BackupStep {
  std::string program;  // this one, which the script starts for its adds
  std::string archive;
  std::string pool;
  std::string mark;
  size_t number = 1;  // of the new snapshot and its stream

  std::string hashdeep = {};  // with `hash_list`: the snapshot's MD5 list is stored too
  std::string hash_list = {};
  bool destroys_previous = false;

  bool is_first() const { return number == 1; }
};

// An add cannot tell a send that broke off from one that ended, and stores either. So an empty file of this name exists
// from the start of a run until its send has succeeded, or its stream has been taken out again.
std::string unconfirmed_stream_mark(const std::string& archive, size_t number);

// The script stops at the first command that fails, whichever side of a pipe that is on.
std::string compose_backup_script(const BackupStep& step);

// Runs that script, and tells whether all of it succeeded. An interrupt ends the script as well. A stream that may be
// incomplete, or what an add that failed left behind, is taken out of the archive again; the new snapshot stays in any
// case, and is named when no stream of it is stored.
[[nodiscard]] bool run_backup_script(const BackupStep& step, const std::string& script_path);

}  // namespace zfs
