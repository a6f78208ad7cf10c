#include "backup/zfs/backup_step.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "archive/journal_reader.h"
#include "backup/zfs/chain.h"
#include "backup/zfs/script.h"
#include "backup/zfs/snapshots.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "scan/zfs_diff.h"

namespace zfs {
namespace {

// The script prints these around its adds. Only a failure between the two can have left a bad stream; after the second
// the previous snapshot may be gone, and the new stream could never be sent again.
constexpr std::string_view kStoring = "kelvarium: storing the stream";
constexpr std::string_view kStored = "kelvarium: stream stored";

std::string snapshot_of(const BackupStep& step, size_t number) { return chain_snapshot(step.pool, step.mark, number); }

std::string hash_list_lines(const BackupStep& step) {
  const std::string folder = snapshot_folder(step.pool, step.mark + chain_number(step.number));
  return shell_command({"/sbin/zfs", "set", "snapdir=hidden", step.pool}) + "\n" +
         shell_command({step.hashdeep, "-c", "md5", "-r", folder}) + " >" + shell_quote(step.hash_list) + "\n";
}

// /bin/sh may lack pipefail, so the sender reports its failure on descriptor 3.
// Without deduplication the stream's fragments stay in order, as extraction to a pipe needs them.
std::string send_lines(const BackupStep& step) {
  const std::string snapshot = snapshot_of(step, step.number);
  const std::string send = step.is_first()
                               ? shell_command({"zfs", "send", snapshot})
                               : shell_command({"zfs", "send", "-i", snapshot_of(step, step.number - 1), snapshot});
  // The version names the snapshot that its stream was sent from, by the guid that no other snapshot has.
  const std::string add =
      shell_command({step.program, "a", step.archive, stream_name(step.number), "-stdin", "-nodedup", "-comment"}) +
      " " + shell_quote(SnapshotRecord{snapshot, ""}.comment()) + "\"$guid\"";
  return "exec 4>&1\n"
         "send_status=$({ { " +
         send + " && echo 0 >&3; } |" + add +
         " >&4; } 3>&1)\n"
         "test \"$send_status\" = 0\n";
}

// Where the archive is cut back to: before the version that holds the stream, or, when the add failed before it
// committed that, to its length before the run, which leaves every committed version whole.
int64_t length_without_stream(const BackupStep& step, int64_t length_before) {
  ArchiveIndex index;
  const JournalSummary journal =
      read_archive(step.archive, {.selection = FileSelection::everything(), .quiet = true}, index);
  const auto stream = index.dt.find(stream_name(step.number));
  if (stream != index.dt.end() && stream->second.date != 0) return index.ver.at(stream->second.version).offset;
  return std::max(length_before, journal.end_offset);
}

// Durably, since it is there to outlive a loss of power.
void mark_as_unconfirmed(const BackupStep& step) {
  const std::string name = unconfirmed_stream_mark(step.archive, step.number);
  make_private_dirs(name);
  File mark = open_own_file(name, O_WRONLY | O_CREAT);
  if (!mark) throw FileError("create", name, errno);
  mark.close();
  sync_folder(containing_folder(name));
}

void withdraw_stream(const BackupStep& step, int64_t length_before) {
  File archive = File::open(step.archive, O_RDWR);
  if (!archive && errno == ENOENT) return;
  if (!archive || !archive.try_lock()) throw FileError("cut back", step.archive, errno);
  const int64_t length = archive.size() == 0 ? 0 : length_without_stream(step, length_before);
  if (length == 0) std::filesystem::remove(step.archive);
  if (length == 0 || length >= archive.size()) return;
  archive.truncate(length);
  archive.sync();
  archive.close();
}

}  // namespace

std::string unconfirmed_stream_mark(const std::string& archive, size_t number) {
  return archive + "." + chain_number(number) + ".unconfirmed";
}

std::string compose_backup_script(const BackupStep& step) {
  std::string text = "set -e\n";
  const auto add_line = [&](std::initializer_list<std::string_view> words) { text += shell_command(words) + "\n"; };
  add_line({"zfs", "snapshot", snapshot_of(step, step.number)});
  text += "guid=$(" + shell_command({"zfs", "get", "-H", "-p", "-o", "value", "guid", snapshot_of(step, step.number)}) +
          ")\n";
  if (!step.hash_list.empty()) text += hash_list_lines(step);
  add_line({"echo", kStoring});
  text += send_lines(step);
  add_line({"rm", "-f", "--", unconfirmed_stream_mark(step.archive, step.number)});
  if (!step.hash_list.empty()) add_line({step.program, "a", step.archive, step.hash_list});
  add_line({"echo", kStored});
  if (step.destroys_previous) add_line({"zfs", "destroy", snapshot_of(step, step.number - 1)});
  return text;
}

bool run_backup_script(const BackupStep& step, const std::string& script_path) {
  // An interrupt fails the script too, and this process must outlive it to clear up.
  const auto hold = hold_off_interrupt();
  const int64_t length_before = prendidimensionefile(step.archive);
  mark_as_unconfirmed(step);
  const ShellResult result = run_script(script_path, OnInterrupt::kStop);
  if (result.succeeded()) return true;
  print_raw(result.output);
  const bool is_stored = contains(result.output, kStored);
  if (contains(result.output, kStoring) && !is_stored) withdraw_stream(step, length_before);
  std::filesystem::remove(unconfirmed_stream_mark(step.archive, step.number));
  const std::string snapshot = snapshot_of(step, step.number);
  // A stopped run still says what it left, so the listing is not stopped with it.
  if (!is_stored && has_snapshot(snapshot, OnInterrupt::kFinish)) report_unmatched_snapshot(snapshot);
  return false;
}

}  // namespace zfs
