// zfsbackup: checks that the archive's chain of streams and the pool's snapshots agree, then adds the next link.

#include <algorithm>
#include <cstdio>
#include <optional>

#include "backup/zfs/backup_step.h"
#include "backup/zfs/chain.h"
#include "backup/zfs/script.h"
#include "backup/zfs/snapshots.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/work_file.h"
#include "scan/zfs_diff.h"

namespace zfs {
namespace {

// The first run and the later ones do the same, under other names.
struct Wording {
  const char* script_prefix;
  const char *creating, *cannot_create;
  const char *hashdeep, *no_hashdeep, *hashed_folder, *hash_list;
  const char *cannot_chmod, *running, *failed;
};

constexpr Wording kFirstRun{
    .script_prefix = "/tmp/newbackup_zfs_",
    .creating = "53033: CREATING script %s\n",
    .cannot_create = "53037: cannot write on script %s\n",
    .hashdeep = "53607: hashdeep <<%s>>\n",
    .no_hashdeep = "53612: Cannot locate hashdeep, abort!\n",
    .hashed_folder = "53616: zfsfolder      <<%s>>\n",
    .hash_list = "53603: Hash-o-file    <<%s>>\n",
    .cannot_chmod = "53046: error on chmod 700 on <<%s>>\n",
    .running = "53049: RUNNING  script %s\n",
    .failed = "53059: GURU, something seems wrong, filesize %s\n",
};

constexpr Wording kLaterRun{
    .script_prefix = "/tmp/backup_zfs_",
    .creating = "36337: EXECUTING script %s\n",
    .cannot_create = "53110: cannot write on filebatch %s\n",
    .hashdeep = "53755: hashdeep position <<%s>>\n",
    .no_hashdeep = "53758: cannot locate hashdeep, abort!\n",
    .hashed_folder = "53763: Zfsfolder    <<%s>>\n",
    .hash_list = "53766: Hashofile    <<%s>>\n",
    .cannot_chmod = "53127: Error on chmod 700 on %s\n",
    .running = "53130: RUNNING   script %s\n",
    .failed = "53190: GURU, something seems wrong, filesize %s\n",
};

// The script's add would need the password, and a script is no place for one.
bool refuses_encryption() {
  if (g_key) print_message("53523: zfsbackup cannot encrypt: -key and encrypted archives are not supported\n");
  return g_key.has_value();
}

class StreamBackup {
 public:
  explicit StreamBackup(const Archiver& archiver)
      : argv0_(archiver.argv0),
        step_{.program = archiver.exe_path,
              .archive = archiver.archive,
              .pool = archiver.files[0],
              .mark = archiver.snapshot.empty() ? "kelvarium" : archiver.snapshot} {}

  bool run() {
    if (!is_valid_request() || is_script_running(kFirstRun) || is_script_running(kLaterRun)) return false;
    return fileexists(step_.archive) ? continue_chain() : start_chain();
  }

 private:
  std::string purged_pool() const { return replace_all(step_.pool, "/", "_"); }
  std::string snapshot_name(size_t number) const { return step_.mark + chain_number(number); }
  std::string full_name(size_t number) const { return chain_snapshot(step_.pool, step_.mark, number); }
  std::vector<Snapshot> marked_snapshots() const { return list_zfs_snapshots({step_.pool, step_.mark}).selected; }
  int64_t archive_size() const { return prendidimensionefile(step_.archive); }

  bool is_valid_request() const;
  bool is_script_running(const Wording& wording) const;
  bool start_chain();
  bool continue_chain();
  std::optional<size_t> count_stored_streams() const;
  bool is_confirmed(size_t number) const;
  bool is_latest_snapshot(size_t number) const;
  void report_unmatched(const std::vector<Snapshot>& snapshots, size_t stored) const;
  void report_left_behind(const std::vector<Snapshot>& snapshots, size_t stored) const;
  bool prepare_hash_list(const Wording& wording);
  bool write_and_run_script(const Wording& wording);

  const std::string argv0_;
  BackupStep step_;
  std::string script_path_;
};

bool StreamBackup::is_valid_request() const {
  const char* pool = step_.pool.c_str();
  if (step_.pool.ends_with('/')) {
    print_message("53537: A pool-dataset |%s| cannot end with a / \n", pool);
    print_message("53537: Good examples     tank     tank/d\n");
    return false;
  }
  print_message("53549: Archive        %s\n", step_.archive.c_str());
  print_message("53550: Pool           %s\n", pool);
  print_message("53551: Purged pool    %s\n", purged_pool().c_str());
  print_message("53552: Mark           %s\n", step_.mark.c_str());
  if (const auto slashes = std::ranges::count(step_.pool, '/'); slashes > 1) {
    print_message("53549: A pool-dataset |%s| must have exactly 0 or 1 / instead of %td\n", pool, slashes);
    return false;
  }
  if (contains(step_.pool, "@")) {
    print_message("52984: A pool-dataset |%s| cannot have @\n", pool);
    return false;
  }
  if (has_wildcards(step_.archive)) {
    print_message("53524: zfsbackup cannot keep its chain in a multipart archive\n");
    return false;
  }
  return !refuses_encryption();
}

// An earlier run's script outlives it only for a moment, but a stream sent meanwhile would not be the one expected.
bool StreamBackup::is_script_running(const Wording& wording) const {
  const std::string script = wording.script_prefix + purged_pool() + ".sh";
  const std::optional<pid_t> process = find_process_with_argument(script);
  if (!process) return false;
  print_message("53528: The script %s of an earlier run still runs as process %d: let it end, then run again\n",
                script.c_str(), *process);
  return true;
}

bool StreamBackup::start_chain() {
  print_message("53015: The archive does not exist, checking for snapshots\n");
  if (const std::vector<Snapshot> snapshots = marked_snapshots(); !snapshots.empty()) {
    print_message("53022: Archive does not exists, but we got %zu snapshots => abort\n", snapshots.size());
    report_unmatched(snapshots, 0);
    return false;
  }
  print_message("53586: The snap |%s|\n", snapshot_name(1).c_str());
  print_message("53587: Fullsnap |%s|\n", full_name(1).c_str());
  print_message("53030: Exename  |%s|\n", argv0_.c_str());
  print_message("53031: Now preparing a brand-new archive and snapshot (starting from 00000001)\n");
  if (!write_and_run_script(kFirstRun)) return false;

  print_message("53054: The run seems OK, filesize %s\n", format_thousands(archive_size()).c_str());
  if (!g_kill) return true;
  print_message("53649: Deleting <<%s>>\n", script_path_.c_str());
  std::remove(script_path_.c_str());
  if (!step_.hash_list.empty()) {
    print_message("39631: Deleting hasho <<%s>>\n", step_.hash_list.c_str());
    std::remove(step_.hash_list.c_str());
  }
  return true;
}

bool StreamBackup::continue_chain() {
  print_message("52995: The archive exist, checking latest snapshot\n");
  const int64_t size_before = archive_size();
  const auto stored = count_stored_streams();
  if (!stored || !is_confirmed(*stored) || !is_latest_snapshot(*stored)) return false;

  step_.number = *stored + 1;
  step_.destroys_previous = g_kill && !step_.is_first();
  print_message("53144: Newname      |%s|\n", chain_number(step_.number).c_str());
  print_message("53145: Newname full |%s|\n", full_name(step_.number).c_str());
  print_message("53154: Exename      |%s|\n", argv0_.c_str());
  if (!write_and_run_script(kLaterRun)) return false;

  const int64_t size = archive_size();
  print_message("53185: Seems OK, filesize %s => %s (%s)\n", format_thousands(size_before).c_str(),
                format_thousands(size).c_str(), format_thousands(size - size_before).c_str());
  if (!g_kill) return true;
  print_message("53812: Deleting <<%s>>\n", script_path_.c_str());
  std::remove(script_path_.c_str());
  return true;
}

// Nothing when the archive is no whole chain, or may hide a link in a damaged block.
std::optional<size_t> StreamBackup::count_stored_streams() const {
  ArchiveIndex index;
  const JournalSummary journal = read_archive(step_.archive, {.selection = FileSelection::everything()}, index);
  if (journal.status() != kStatusOk || refuses_encryption()) return std::nullopt;
  const std::vector<Stream> streams = find_streams(index.dt);
  if (!is_whole_chain(streams, StreamFolders::kRefused, 53027)) return std::nullopt;
  return streams.size();
}

bool StreamBackup::is_confirmed(size_t number) const {
  const std::string mark = unconfirmed_stream_mark(step_.archive, number);
  if (!path_exists(mark)) return true;
  print_message("53525: The run that stored %s did not finish (<<%s>> exists), so it may be cut short => abort\n",
                stream_name(number).c_str(), mark.c_str());
  print_message("53526: Crop its version off the archive and destroy %s, then run again\n", full_name(number).c_str());
  return false;
}

bool StreamBackup::is_latest_snapshot(size_t number) const {
  print_message("53035: Searching for snapshot |%s|\n", full_name(number).c_str());
  const std::vector<Snapshot> snapshots = marked_snapshots();
  if (snapshots.empty()) {
    print_message("53051: Cannot find the expected snapshot |%s|\n", full_name(number).c_str());
    return false;
  }
  const int count = static_cast<int>(snapshots.size());
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    print_verbose("53120: Array %08d => %s\n", i, snapshots[i].name.c_str());
    if (snapshots[i].name == snapshot_name(number)) found = i;
  }
  if (found >= 0) {
    print_message("53054: The expected snapshot exists (this is good) index %d |%s|\n", found,
                  snapshots[found].name.c_str());
  }
  if (found == count - 1) {
    if (g_kill) report_left_behind(snapshots, number);
    return true;
  }
  print_message("53075: The founded index %d is < snapshot size %d, cowardly abort (not the LAST snapshot)\n", found,
                count);
  report_unmatched(snapshots, number);
  return false;
}

// Only a run of this chain that failed takes a snapshot of this pool past the stored streams.
void StreamBackup::report_unmatched(const std::vector<Snapshot>& snapshots, size_t stored) const {
  for (const Snapshot& snapshot : snapshots) {
    const std::optional<size_t> number = chain_position(snapshot.name, step_.mark);
    if (snapshot.dataset == step_.pool && number > stored) report_unmatched_snapshot(snapshot.full_name());
  }
}

// Under -kill only the newest snapshot stays; an older one is what a run left that was stopped before it destroyed it.
void StreamBackup::report_left_behind(const std::vector<Snapshot>& snapshots, size_t stored) const {
  for (const Snapshot& snapshot : snapshots) {
    const std::optional<size_t> number = chain_position(snapshot.name, step_.mark);
    if (snapshot.dataset != step_.pool || !number || *number >= stored) continue;
    print_message("53813: %s was left by a run that stopped before it destroyed it: zfs destroy %s\n",
                  snapshot.full_name().c_str(), snapshot.full_name().c_str());
  }
}

bool StreamBackup::prepare_hash_list(const Wording& wording) {
  step_.hashdeep = locate_tool("hashdeep");
  print_message(wording.hashdeep, step_.hashdeep.c_str());
  if (step_.hashdeep.empty()) {
    print_message("%s", wording.no_hashdeep);
    return false;
  }
  const std::string snapshot = snapshot_name(step_.number);
  print_message(wording.hashed_folder, snapshot_folder(step_.pool, snapshot).c_str());
  // The snapshot is not taken yet, so a list of its name is what a stopped run left.
  const std::string name = "/tmp/hasho_" + purged_pool() + "_" + snapshot + ".txt";
  if (path_exists(name)) {
    print_message("53771: Removing %s, which a stopped run left\n", name.c_str());
    if (std::remove(name.c_str()) != 0) throw FileError("remove", name, errno);
  }
  // Created here, so that the script's redirection cannot be led to another file.
  WorkFile list(name, 0600);
  if (!list.file()) throw FileError("create", list.path(), errno);
  list.keep();
  step_.hash_list = list.path();
  print_message(wording.hash_list, step_.hash_list.c_str());
  return true;
}

bool StreamBackup::write_and_run_script(const Wording& wording) {
  WorkFile script(wording.script_prefix + purged_pool() + ".sh", kScriptMode);
  script_path_ = script.path();
  print_message(wording.creating, script_path_.c_str());
  if (!script.file()) {
    print_message(wording.cannot_create, script_path_.c_str());
    return false;
  }
  if (g_hashdeep && !prepare_hash_list(wording)) return false;
  if (!finish_script(script.file(), compose_backup_script(step_))) {
    print_message(wording.cannot_chmod, script_path_.c_str());
    return false;
  }
  script.keep();
  print_message(wording.running, script_path_.c_str());
  if (run_backup_script(step_, script_path_)) return true;
  print_message(wording.failed, format_thousands(archive_size()).c_str());
  return false;
}

}  // namespace
}  // namespace zfs

int Archiver::zfsbackup() {
  if (!zfs::has_zpaq_extension(archive, 53522)) return kStatusWarning;
  if (files.size() != 1) {
    print_message("37426: please use 1 single pool/dataset\n");
    return kStatusWarning;
  }
  return zfs::StreamBackup(*this).run() ? kStatusOk : kStatusError;
}
