// zfsproxbackup: one add of the machines' live configurations and of their disks as a fresh snapshot shows them.

#include <algorithm>
#include <optional>

#include "archive/archive_lock.h"
#include "backup/zfs/proxmox.h"
#include "backup/zfs/snapshots.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"

namespace zfs {
namespace {

using Ids = std::vector<std::string>;

std::string config_path(const std::string& id) { return kVmConfigFolder + id + ".conf"; }

Ids all_machines(const std::vector<std::string>& not_list) {
  Ids ids;
  for (const std::string& name : list_files_by_extension(kVmConfigFolder, "conf", false)) {
    // Neither the folder nor the extension has a digit in it, so the digits are the machine's id
    // whether or not the name comes with its path.
    if (const std::string* pattern = find_exclusion(keep_digits(name), not_list, 63548)) {
      print_debug3("63552: discarded because of -not %s %s\n", name.c_str(), pattern->c_str());
      continue;
    }
    print_message("63593: From -all getting %s\n", name.c_str());
    ids.push_back(extract_name_noext(name));
    print_debug3("38052: Config file %03zu %s\n", ids.size() - 1, ids.back().c_str());
  }
  if (ids.empty()) print_message("38048: no .conf files founded in %s (not discarded by -not)\n", kVmConfigFolder);
  return ids;
}

Ids named_machines(const std::vector<std::string>& operands) {
  Ids ids;
  for (const std::string& operand : operands) {
    // "vm300" and "300" both choose machine 300. An operand without digits is reported and
    // dropped, and the others still count.
    if (std::string id = keep_digits(operand); !id.empty()) {
      ids.push_back(std::move(id));
    } else {
      print_message("63781: Discarding %s\n", operand.c_str());
    }
  }
  if (ids.empty()) print_message("38018: please use vmid(s) (ex. 200 300 400) or -all\n");
  return ids;
}

bool have_configurations(const Ids& ids) {
  // config_path is the projection: each id is turned into its path, which fileexists then tests.
  // The search stops at the first id without a file, so only that one is named.
  const auto missing = std::ranges::find_if_not(ids, fileexists, config_path);
  if (missing == ids.end()) return true;
  print_message("38020: Abort because cannot find conf file %s, use -force to bypass\n", config_path(*missing).c_str());
  return false;
}

std::vector<ListingRow> list_datasets() {
  const std::vector<std::string> lines =
      run_command_lines("zfs list", "Searching vz from zfs list...", OnInterrupt::kStop);
  std::vector<ListingRow> datasets;
  for (size_t i = 0; i < lines.size(); ++i) {
    print_debug3("66470: %08zu %s\n", i, lines[i].c_str());
    // A line that does not split becomes an empty row. As the first line it fails the header test,
    // and later its empty mountpoint matches neither path that is looked for.
    const ListingRow row = split_listing_row(lines[i]).value_or(ListingRow{});
    print_debug3("66493: NAME       <<%s>> <<%s>>", row.name.c_str(), row.mountpoint.c_str());
    // The columns are trusted only when the first line is the expected header. Otherwise the list
    // stays empty, no store is found, and has_valid_pool() explains the failure.
    if (i == 0 && (row.name != "NAME" || row.mountpoint != "MOUNTPOINT")) break;
    if (i == 0) continue;
    print_message("66507: <<%30s>> <<%30s>>\n", row.name.c_str(), row.mountpoint.c_str());
    datasets.push_back(row);
  }
  return datasets;
}

// The dataset that is mounted on the store, or else on the root; without a name when there is neither.
ListingRow find_store_dataset() {
  const std::vector<ListingRow> datasets = list_datasets();
  auto found = std::ranges::find(datasets, std::string(kVmStore), &ListingRow::mountpoint);
  if (found == datasets.end()) {
    print_message("66517: cannot find store path %s, look for / \n", kVmStore);
    found = std::ranges::find(datasets, std::string("/"), &ListingRow::mountpoint);
  }
  // An empty row instead of an error leaves it to has_valid_pool() to refuse a store without a
  // name.
  const ListingRow store = found != datasets.end() ? *found : ListingRow{};
  print_message("66511: thepool    |%s|\n", store.name.c_str());
  print_message("66516: mountpoint |%s|\n", add_trailing_slash(store.mountpoint).c_str());
  return store;
}

// The snapshot of the dataset that holds the disks.
class StoreSnapshot {
 public:
  StoreSnapshot(ListingRow store, std::string mark) : store_(std::move(store)), mark_(std::move(mark)) {}

  // Each of these explains a false result.
  bool has_valid_pool(const std::string& archive) const {
    const char* pool = store_.name.c_str();
    if (store_.name.empty()) {
      print_message("38081: GURU: cannot reverse-lookup for %s\n", kVmStore);
      return false;
    }
    if (store_.name.ends_with('/')) {
      print_message("38028: A pool-dataset |%s| cannot end with a / \n", pool);
      print_message("38029: Good examples     zp0/zd0\n");
      return false;
    }
    print_message("53549: Archive        %s\n", archive.c_str());
    print_message("53550: Pool           %s\n", pool);
    print_message("53550: Purged Pool    %s\n", replace_all(store_.name, "/", "_").c_str());
    print_message("53552: Mark           %s\n", mark_.c_str());
    if (!contains(store_.name, "@")) return true;
    print_message("52984: A pool-dataset |%s| cannot have @\n", pool);
    return false;
  }

  // What the lock records before a snapshot is taken that the run is to destroy.
  std::string record() const { return "snapshot " + name() + "\n"; }

  bool is_name_free() const {
    // The selection is compared again by the whole name, so only an equal one is in the way:
    // "quobelproxmox2" does not block "quobelproxmox".
    const std::vector<Snapshot> marked = list_zfs_snapshots({store_.name, mark_}).selected;
    if (std::ranges::none_of(marked, [this](const Snapshot& snapshot) { return snapshot.name == mark_; })) return true;
    print_message("53051: Found a zombie snapshot |%s| abort (-force to bypass)\n", name().c_str());
    return false;
  }

  bool take() const {
    // `zfs snapshot` fails when the name is taken, which can be so here, as -force skips
    // is_name_free(). Usually there is nothing to destroy, so the error text is hidden and the
    // result ignored.
    destroy(" 2>/dev/null");
    // Joins the error text to the output, since that is what the message below shows.
    const ShellResult result = x_one(shell_command({"zfs", "snapshot", name()}) + " 2>&1", "Taking snapshot");
    if (!result.succeeded()) print_message("38152: GURU, something seems wrong, %s\n", result.output.c_str());
    return result.succeeded();
  }

  // By default the errors of zfs stay visible. Callers that expect the snapshot to be absent pass
  // a redirection that hides them.
  bool destroy(const char* redirection = "") const {
    return x_one(shell_command({"zfs", "destroy", name()}) + redirection, "Destroy snapshot (if any)").succeeded();
  }

  std::string disk_folder(const std::string& id) const {
    // Mounted on /var/lib/vz, machine 300 is in
    // /var/lib/vz/.zfs/snapshot/quobelproxmox/images/300. Mounted on /, the store's own path has
    // to follow the mark: /.zfs/snapshot/quobelproxmox/var/lib/vz/images/300.
    const std::string snapshot = add_trailing_slash(store_.mountpoint) + ".zfs/snapshot/" + mark_;
    return snapshot + (store_.mountpoint == "/" ? kVmStore : "") + "/images/" + id;
  }

 private:
  std::string name() const { return store_.name + "@" + mark_; }

  // Both are fixed for the object's life, so the snapshot that is recorded, taken, read and
  // destroyed is the same one.
  const ListingRow store_;
  const std::string mark_;
};

// Replaces the operands with the configurations of all the machines, then their disk folders, and
// adds them in one version.
int add_machines(Archiver& archiver, const Ids& ids, const StoreSnapshot& snapshot) {
  int least_status = kStatusOk;
  archiver.files.clear();
  for (const std::string& id : ids) archiver.files.push_back(config_path(id));
  for (size_t i = 0; i < ids.size(); ++i) {
    // The reference into files holds only until the next emplace_back, so it must not be kept
    // beyond this round.
    const std::string& disks = archiver.files.emplace_back(snapshot.disk_folder(ids[i]));
    print_message("38135: VM Path        %03zu  %s\n", i, disks.c_str());
    if (direxists(disks)) continue;
    print_message("38136: WARNING: VM %s has no disk folder, so its disks are NOT saved\n", ids[i].c_str());
    // The backup goes on with the other files, but its status can no longer be better than a
    // warning.
    least_status = kStatusWarning;
  }
  // Both chose machines; to add they would mean something else.
  archiver.not_list.clear();
  archiver.all = 0;
  const ScopedOverride reads_snapshots(g_forcezfs, true);
  const ScopedOverride as_add(command_letter, 'a');
  return std::max(least_status, archiver.dispatch_command());
}

// The order matters: lock the archive, check, clear up after a killed run, note the snapshot, take
// it, add, destroy it. Each return before take() leaves no new snapshot behind.
int back_up_machines(Archiver& archiver, const Ids& ids) {
  // Held until the return, so it covers the taking and the destroying of the snapshot as well as
  // the add.
  std::optional<ArchiveLock> lock = ArchiveLock::take(archiver.archive);
  if (!lock) return kStatusError;
  if (!g_force && !have_configurations(ids)) return kStatusWarning;
  const StoreSnapshot snapshot(find_store_dataset(), archiver.snapshot.empty() ? kVmSnapshotMark : archiver.snapshot);
  if (!snapshot.has_valid_pool(archiver.archive)) return kStatusError;
  // A run with -kill that was killed could not destroy its snapshot, if it took it; it said so first.
  if (lock->left_record() == snapshot.record()) {
    // The record ends with a newline of its own, so the message has none.
    print_message("63601: Destroying the snapshot of a run that was killed: %s", lock->left_record().c_str());
    // Comes before is_name_free(), which would otherwise stop the run because of this very
    // snapshot. If the destroy fails, that check finds the snapshot and reports it, unless -force
    // skips it.
    snapshot.destroy(" 2>/dev/null");
    // Cleared so that a record left standing cannot make a later run destroy a snapshot of the
    // same name that it does not speak of.
    lock->record("");
  }
  if (!g_force && !snapshot.is_name_free()) return kStatusError;
  // Written before the snapshot exists: a run killed between the two steps leaves a record without
  // a snapshot, never a snapshot without a record. Without -kill the snapshot is meant to stay, so
  // nothing is noted.
  if (g_kill) lock->record(snapshot.record());
  if (!snapshot.take()) return kStatusError;

  int status;
  try {
    // A stopped add must not leave the snapshot that -kill would have destroyed.
    std::optional<InterruptGuard> destroys_when_stopped;
    // Lives inside the try block, so it is gone before the destroy in the handler or at the end
    // runs.
    if (g_kill) destroys_when_stopped.emplace(InterruptStage::kSnapshots, [&snapshot] { snapshot.destroy(); });
    status = add_machines(archiver, ids, snapshot);
  } catch (...) {
    // Neither a normal return nor an interrupt, an exception needs its own destroy before it goes
    // on to the caller.
    if (g_kill) snapshot.destroy();
    throw;
  }
  // A failed destroy turns a good status into a warning but never hides an error. Without -kill
  // the snapshot stays, and the next run with the same mark needs -force to replace it.
  return g_kill && !snapshot.destroy() ? std::max(status, kStatusWarning) : status;
}

}  // namespace
}  // namespace zfs

int Archiver::zfsproxbackup() {
  print_message("\n\n");
  print_message("68546: zfsproxmox-backup VERY EXPERIMENTAL!\n");
  print_message("68547: Works only on %s VM disk(s)\n", zfs::kVmStore);
  print_message("68548: and        on %s config(s)\n\n", zfs::kVmConfigFolder);
  if (all != 0 && !files.empty()) {
    print_message("38024: with -all cannot select VMids\n");
    return kStatusWarning;
  }
  const zfs::Ids ids = all != 0 ? zfs::all_machines(not_list) : zfs::named_machines(files);
  // Both selections have explained an empty result already. With -all it is an error, with named
  // machines, or none named, a warning.
  if (ids.empty()) return all != 0 ? kStatusError : kStatusWarning;
  return zfs::back_up_machines(*this, ids);
}
