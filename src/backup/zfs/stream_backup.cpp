// zfsbackup: checks that the archive's chain of streams and the pool's snapshots agree, then adds the next link.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "archive/archive_lock.h"
#include "backup/zfs/backup_step.h"
#include "backup/zfs/chain.h"
#include "backup/zfs/script.h"
#include "backup/zfs/snapshots.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/work_file.h"
#include "scan/zfs_diff.h"

namespace zfs {
namespace {

// A snapshot of the pool whose name is that of the chain's snapshot with this number.
struct Link {
  size_t number;
  Snapshot snapshot;
};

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

// The script of -hashdeep hides the snapshots' folder of the dataset. The user's setting is recorded first, in a file
// of the dataset's own that the run holds locked: a run of another archive of that dataset does not take the hidden
// one for the user's, and a run that comes after one that was killed puts the recorded one back.
class SnapdirSetting {
 public:
  explicit SnapdirSetting(std::string pool)
      : pool_(std::move(pool)), record_("/tmp/snapdir_zfs_" + replace_all(pool_, "/", "_") + ".txt") {}
  ~SnapdirSetting() {
    const auto hold = hold_off_interrupt();
    put_back();
  }
  SnapdirSetting(const SnapdirSetting&) = delete;
  SnapdirSetting& operator=(const SnapdirSetting&) = delete;

  // Puts back what a stopped run left changed, and with `changes` records the setting before the script changes it.
  // False, after a message, when it cannot.
  [[nodiscard]] bool prepare(bool changes) {
    if (!record_.is_held()) {
      if (changes) report_held_lock(record_, "the setting snapdir of " + pool_);
      return !changes;
    }
    if (!put_back_left_setting()) return false;
    if (!changes) {
      record_.release();
      return true;
    }
    const std::string command = shell_command({"zfs", "get", "-H", "-o", "value,source", "snapdir", pool_});
    const std::string setting = trim_whitespace(x_one(command, "Getting snapdir").output);
    // A dataset that zfs does not know fails the script before the setting.
    if (take_setting(setting)) record_.record(setting + "\n");
    return true;
  }

 private:
  bool take_setting(const std::string& setting) {
    const std::vector<std::string> fields = split_string(setting, '\t');
    if (fields.size() != 2 || fields[0].empty()) return false;
    value_ = fields[0], source_ = fields[1];
    return true;
  }

  bool put_back_left_setting() {
    if (record_.left_record().empty()) return true;
    if (!take_setting(trim_whitespace(record_.left_record()))) {
      print_message("53548: <<%s>> records no setting: remove it, and check the setting snapdir of %s\n",
                    record_.path().c_str(), pool_.c_str());
      record_.keep();
      return false;
    }
    print_message("53546: Putting back snapdir=%s (%s) of %s, which a stopped run changed\n", value_.c_str(),
                  source_.c_str(), pool_.c_str());
    if (restore()) return true;
    record_.keep();
    return false;
  }

  void put_back() {
    if (value_.empty()) return;
    // The next run tries again when this one cannot.
    if (restore()) {
      record_.release();
    } else {
      record_.keep();
    }
  }

  bool restore() {
    const std::string value = std::exchange(value_, "");
    // A plain inherit would hide a received value too.
    const std::string command = source_ == "local"      ? shell_command({"zfs", "set", "snapdir=" + value, pool_})
                                : source_ == "received" ? shell_command({"zfs", "inherit", "-S", "snapdir", pool_})
                                                        : shell_command({"zfs", "inherit", "snapdir", pool_});
    if (x_one(command, "Putting snapdir back").succeeded()) return true;
    print_message("53536: Cannot put back the setting of %s: %s\n", pool_.c_str(), command.c_str());
    return false;
  }

  const std::string pool_;
  RunLock record_;
  std::string value_;   // empty once put back, or when unknown
  std::string source_;  // as zfs says: "local", "received", "default", "inherited from tank"
  InterruptGuard guard_{InterruptStage::kSnapshots, [this] { put_back(); }};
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
    if (!is_valid_request()) return false;
    const std::optional<ArchiveLock> lock = ArchiveLock::take(step_.archive);
    if (!lock || is_script_running(kFirstRun) || is_script_running(kLaterRun)) return false;
    SnapdirSetting snapdir(step_.pool);
    if (!snapdir.prepare(g_hashdeep)) return false;
    return fileexists(step_.archive) ? continue_chain() : start_chain();
  }

 private:
  std::string purged_pool() const { return replace_all(step_.pool, "/", "_"); }
  // Where the script of the latest run that keeps it stays, replaced by the next.
  std::string kept_script(const Wording& wording) const { return wording.script_prefix + purged_pool() + ".sh"; }
  std::string snapshot_name(size_t number) const { return step_.mark + chain_number(number); }
  std::string full_name(size_t number) const { return chain_snapshot(step_.pool, step_.mark, number); }
  std::vector<Link> chain_links() const;
  int64_t archive_size() const { return prendidimensionefile(step_.archive); }

  bool is_valid_request() const;
  void report_child_datasets() const;
  bool is_script_running(const Wording& wording) const;
  bool start_chain();
  bool continue_chain();
  std::optional<size_t> count_stored_streams();
  bool is_confirmed(size_t number) const;
  bool is_latest_snapshot(size_t number) const;
  bool is_own_chain(size_t stored) const;
  bool is_sent_snapshot(size_t number) const;
  std::optional<SnapshotRecord> recorded_snapshot(size_t number) const;
  std::optional<std::string> recorded_guid(size_t number) const;
  void suggest_way_on(const std::vector<Link>& links, size_t stored) const;
  bool report_moved_snapshot(size_t stored) const;
  void suggest_new_archive() const;
  void report_left_behind(const std::vector<Link>& links, size_t stored) const;
  bool prepare_hash_list(const Wording& wording);
  bool write_and_run_script(const Wording& wording);

  const std::string argv0_;
  BackupStep step_;
  ArchiveIndex index_;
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

// The script of a run that was killed outlives it for a moment, under whichever free name it was given; a stream sent
// meanwhile would not be the one expected.
bool StreamBackup::is_script_running(const Wording& wording) const {
  // NAME.sh, or a free name NAME_00001.sh
  const std::string stem = wording.script_prefix + purged_pool();
  const auto is_script = [&](std::string_view argument) {
    if (!argument.starts_with(stem) || !argument.ends_with(".sh")) return false;
    const std::string_view number = argument.substr(stem.size(), argument.size() - stem.size() - 3);
    return number.empty() ||
           (number.size() == 6 && number[0] == '_' && std::ranges::all_of(number.substr(1), is_digit));
  };
  std::string found;
  const std::optional<pid_t> process = find_process_with_argument([&](std::string_view argument) {
    if (is_script(argument)) found = argument;
    return !found.empty();
  });
  if (!process) return false;
  print_message("53544: The script %s of an earlier run still runs as process %d: let it end, then run again\n",
                found.c_str(), *process);
  return true;
}

bool StreamBackup::start_chain() {
  print_message("53015: The archive does not exist, checking for snapshots\n");
  if (const std::vector<Link> links = chain_links(); !links.empty()) {
    print_message("53022: Archive does not exists, but we got %zu snapshots => abort\n", links.size());
    for (const Link& link : links)
      print_message("53528: %s may belong to another archive's chain\n", link.snapshot.full_name().c_str());
    print_message("53529: Give this archive a mark of its own: zfsbackup %s %s -snapshot NAME\n",
                  shell_quote(step_.archive).c_str(), shell_quote(step_.pool).c_str());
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
  if (!stored || !is_own_chain(*stored) || !is_confirmed(*stored) || !is_latest_snapshot(*stored)) return false;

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
std::optional<size_t> StreamBackup::count_stored_streams() {
  const JournalSummary journal = read_archive(step_.archive, {.selection = FileSelection::everything()}, index_);
  if (journal.status() != kStatusOk || refuses_encryption()) return std::nullopt;
  const std::vector<Stream> streams = find_streams(index_.dt);
  if (!is_whole_chain(streams, StreamFolders::kRefused, 53027)) return std::nullopt;
  if (streams.empty()) {
    print_message("53539: %s holds no stream, so it is no archive of a chain: zfsbackup NEW.zpaq %s\n",
                  step_.archive.c_str(), shell_quote(step_.pool).c_str());
    return std::nullopt;
  }
  return streams.size();
}

bool StreamBackup::is_confirmed(size_t number) const {
  const std::string mark = unconfirmed_stream_mark(step_.archive, number);
  if (!path_exists(mark)) return true;
  print_message("53525: The run that stored %s did not finish (<<%s>> exists), so it may be cut short => abort\n",
                stream_name(number).c_str(), mark.c_str());
  // -kill destroys the snapshot before only once the stream is stored whole.
  if (number > 1 && !has_snapshot(full_name(number - 1))) {
    print_message("53526: %s, the stream's start, is gone, so the stream was stored whole: rm %s, then run again\n",
                  full_name(number - 1).c_str(), shell_quote(mark).c_str());
    return false;
  }
  const uint32_t keep = index_.dt.at(stream_name(number)).version - 1;
  const std::string destroy = shell_command({"zfs", "destroy", full_name(number)});
  if (keep == 0) {
    print_message("53526: Remove the archive, which holds nothing else, and its mark, then run again: rm %s %s && %s\n",
                  shell_quote(step_.archive).c_str(), shell_quote(mark).c_str(), destroy.c_str());
    return false;
  }
  print_message("53526: Crop its version off the archive and destroy %s, then run again:\n", full_name(number).c_str());
  print_message("53526: kelvarium crop %s -until %u -kill -force && %s\n", shell_quote(step_.archive).c_str(), keep,
                destroy.c_str());
  return false;
}

std::vector<Link> StreamBackup::chain_links() const {
  std::vector<Link> links;
  for (Snapshot& snapshot : list_zfs_snapshots({step_.pool, step_.mark}).selected) {
    if (const auto number = chain_position(snapshot.name, step_.mark)) links.push_back({*number, std::move(snapshot)});
  }
  return links;
}

bool StreamBackup::is_latest_snapshot(size_t number) const {
  print_message("53035: Searching for snapshot |%s|\n", full_name(number).c_str());
  const std::vector<Link> links = chain_links();
  const int count = static_cast<int>(links.size());
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    print_verbose("53120: Array %08d => %s\n", i, links[i].snapshot.name.c_str());
    if (links[i].number == number) found = i;
  }
  if (found < 0) {
    print_message("53051: Cannot find the expected snapshot |%s|\n", full_name(number).c_str());
    suggest_way_on(links, number);
    return false;
  }
  print_message("53054: The expected snapshot exists (this is good) index %d |%s|\n", found,
                links[found].snapshot.name.c_str());
  // Another chain has taken the name, and would do so again.
  if (!is_sent_snapshot(number)) {
    if (!report_moved_snapshot(number)) suggest_new_archive();
    return false;
  }
  if (std::ranges::none_of(links, [&](const Link& link) { return link.number > number; })) {
    if (g_kill) report_left_behind(links, number);
    return true;
  }
  print_message("53075: The founded index %d is < snapshot size %d, cowardly abort (not the LAST snapshot)\n", found,
                count);
  // Only a run of this chain that failed takes a snapshot of its name past the stored streams, or a run that went on
  // from a copy of this archive, which a destroy would then break.
  for (const Link& link : links) {
    if (link.number > number) report_unmatched_snapshot(link.snapshot.full_name());
  }
  print_message(
      "53543: Unless a copy of this archive holds %s: then this one is behind it, and only that one goes on\n",
      stream_name(number + 1).c_str());
  return false;
}

// A chain goes on only under the mark of its snapshots, which the latest stream names, and on its dataset, which the
// stream names too unless that has been renamed since.
bool StreamBackup::is_own_chain(size_t stored) const {
  const std::optional<SnapshotRecord> record = recorded_snapshot(stored);
  if (!record) return true;
  const size_t at = record->full_name.find('@');
  const std::string dataset = record->full_name.substr(0, at), sent = record->full_name.substr(at + 1);
  if (!sent.ends_with(chain_number(stored))) return true;
  const std::string mark = sent.substr(0, sent.size() - chain_number(stored).size());
  const bool is_other_dataset = dataset != step_.pool && get_snapshot_guid(record->full_name) == record->guid;
  if (mark == step_.mark && !is_other_dataset) return true;
  const std::string& pool = is_other_dataset ? dataset : step_.pool;
  print_message("53540: %s was sent from %s: zfsbackup %s %s -snapshot %s\n", stream_name(stored).c_str(),
                record->full_name.c_str(), shell_quote(step_.archive).c_str(), shell_quote(pool).c_str(),
                shell_quote(mark).c_str());
  return false;
}

// An archive from before streams named their snapshots gives nothing to compare.
bool StreamBackup::is_sent_snapshot(size_t number) const {
  const std::optional<std::string> recorded = recorded_guid(number);
  if (!recorded) return true;
  const std::optional<std::string> guid = get_snapshot_guid(full_name(number));
  if (guid == recorded) return true;
  print_message("53532: %s is not the snapshot that %s was sent from: its guid is %s, and the stored one %s\n",
                full_name(number).c_str(), stream_name(number).c_str(), guid.value_or("unknown").c_str(),
                recorded->c_str());
  return false;
}

// The name is that of the dataset when the stream was sent, which may have been renamed since.
std::optional<SnapshotRecord> StreamBackup::recorded_snapshot(size_t number) const {
  const auto stream = index_.dt.find(stream_name(number));
  if (stream == index_.dt.end()) return std::nullopt;
  for (const VersionComment& comment : index_.comments) {
    if (comment.version != static_cast<int>(stream->second.version)) continue;
    if (auto record = SnapshotRecord::from_comment(comment.text)) return record;
  }
  return std::nullopt;
}

std::optional<std::string> StreamBackup::recorded_guid(size_t number) const {
  const std::optional<SnapshotRecord> record = recorded_snapshot(number);
  return record ? std::optional(record->guid) : std::nullopt;
}

// The latest snapshot under another name keeps every state; the latest snapshot that a stream was sent from, of those
// still there, is where the chain can go on without the later ones.
void StreamBackup::suggest_way_on(const std::vector<Link>& links, size_t stored) const {
  const bool is_moved = report_moved_snapshot(stored);
  for (size_t number = stored - 1; number >= 1; --number) {
    const bool is_there = std::ranges::any_of(links, [&](const Link& link) { return link.number == number; });
    if (!is_there || !is_sent_snapshot(number)) continue;
    const uint32_t keep = index_.dt.at(stream_name(number + 1)).version - 1;
    print_message("53533: The chain can go on from %s: keep the versions up to %u with\n", full_name(number).c_str(),
                  keep);
    print_message("53533: kelvarium crop %s -until %u -kill -force, then run again\n",
                  shell_quote(step_.archive).c_str(), keep);
    return;
  }
  if (!is_moved) suggest_new_archive();
}

void StreamBackup::suggest_new_archive() const {
  print_message("53534: No snapshot that this chain can go on from is left on %s: start a new archive, with a mark\n",
                step_.pool.c_str());
  print_message("53534: of its own while others' snapshots are there: zfsbackup NEW.zpaq %s -snapshot NAME\n",
                shell_quote(step_.pool).c_str());
}

// Its guid finds the latest snapshot under the name that it, or its dataset, has now. A replica that zfs send -R made
// has the same guids, so the dataset's own snapshots are looked at first.
bool StreamBackup::report_moved_snapshot(size_t stored) const {
  const std::optional<std::string> recorded = recorded_guid(stored);
  if (!recorded) return false;
  std::vector<std::string> own, elsewhere;
  for (const Snapshot& snapshot : list_zfs_snapshots({}).selected) {
    if (snapshot.dataset == step_.pool) own.push_back(snapshot.full_name());
    if (snapshot.dataset != step_.pool && snapshot.name == snapshot_name(stored))
      elsewhere.push_back(snapshot.full_name());
  }
  std::vector<std::string> candidates = own;
  candidates.insert(candidates.end(), elsewhere.begin(), elsewhere.end());
  const std::map<std::string, std::string> guids = get_snapshot_guids(candidates);
  const auto is_sent = [&](const std::string& name) {
    const auto guid = guids.find(name);
    return guid != guids.end() && guid->second == *recorded;
  };
  // A rename back needs the name free.
  const bool is_name_free = std::ranges::find(own, full_name(stored)) == own.end();
  if (const auto renamed = std::ranges::find_if(own, is_sent); is_name_free && renamed != own.end()) {
    print_message("53541: %s was sent from %s, under its name now: zfs rename %s %s, then run again\n",
                  stream_name(stored).c_str(), renamed->c_str(), shell_quote(*renamed).c_str(),
                  shell_quote(full_name(stored)).c_str());
    return true;
  }
  const auto moved = std::ranges::find_if(elsewhere, is_sent);
  if (moved == elsewhere.end()) return false;
  const std::string dataset = moved->substr(0, moved->find('@'));
  print_message("53538: %s was sent from %s, so its dataset is %s now: zfsbackup %s %s\n", stream_name(stored).c_str(),
                moved->c_str(), dataset.c_str(), shell_quote(step_.archive).c_str(), shell_quote(dataset).c_str());
  return true;
}

void StreamBackup::report_child_datasets() const {
  const ShellResult result = x_one(
      shell_command({"zfs", "list", "-H", "-o", "name", "-r", "-t", "filesystem,volume", step_.pool}) + " 2>/dev/null",
      "Looking for child datasets");
  for (const std::string& name : split_string(result.output, '\n')) {
    if (name.empty() || name == step_.pool) continue;
    // zfsbackup takes no dataset deeper than one level, but a plain add takes its files.
    const bool is_deep = std::ranges::count(name, '/') > 1;
    print_message("53535: %s is a dataset of its own, which this backup does not include: kelvarium %s NEW.zpaq %s\n",
                  name.c_str(), is_deep ? "a" : "zfsbackup",
                  shell_quote(is_deep ? dataset_folder(name) : name).c_str());
  }
}

// Under -kill only the newest snapshot stays; an older one is what a run left that was stopped before it destroyed it.
void StreamBackup::report_left_behind(const std::vector<Link>& links, size_t stored) const {
  for (const Link& link : links) {
    if (link.number >= stored) continue;
    print_message("53813: %s was left by a run that stopped before it destroyed it: zfs destroy %s\n",
                  link.snapshot.full_name().c_str(), link.snapshot.full_name().c_str());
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
  report_child_datasets();
  // The script that the last run kept has been read, or never will be; one is kept, the latest.
  (void)remove_leftover(kept_script(wording));
  WorkFile script(kept_script(wording), kScriptMode);
  script_path_ = script.path();
  print_message(wording.creating, script_path_.c_str());
  if (!script.file()) {
    print_message(wording.cannot_create, script_path_.c_str());
    return false;
  }
  if (g_hashdeep && !prepare_hash_list(wording)) return false;
  // Locked while it runs, so that a run of another archive of the dataset does not take it for a leftover.
  const File running = script.file().duplicate();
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
