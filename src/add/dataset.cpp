/*
 * Limits an add to what changed in a ZFS dataset between two snapshots. with_dataset_changes
 * checks the name and takes the archive's lock, then add_changes requires the base snapshot, takes
 * a temporary one and turns their diff into the lists of files to add and to mark as gone. The add
 * reads from the temporary snapshot, and only a status of kStatusOk lets that snapshot replace the
 * base. SnapshotPair holds the names, the zfs commands and the cleanup on interrupt; its calls
 * must keep this order.
 */
#include "add/dataset.h"

#include <algorithm>
#include <cerrno>

#include "add/stopped.h"
#include "archive/archive_lock.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
#include "foundation/numbers.h"
#include "foundation/process.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "foundation/work_file.h"
#include "scan/zfs_diff.h"

namespace add {
namespace {

// These names tie one run to the next: under a changed base name, the bases that exist already
// would be reported as missing.
constexpr char kBaseName[] = "quobel_base";
constexpr char kTemporaryName[] = "quobel_diff";
constexpr char kOldBaseName[] = "quobel_base_old";  // the base while its successor takes its name

// Returns the first objection, or null for a usable name. The name must not be empty, since
// front() is called on it.
const char* objection_to_name(const std::string& dataset) {
  if (!is_letter(dataset.front())) return "59843: error -dataset : first char must be alpha";
  // The part behind the @ is added by SnapshotPair, so the dataset has to come without one.
  if (contains(dataset, "@")) return "59848: error -dataset : no @ allowed";
  // "tank/home" passes, while "tank/home/user" has two slashes and is refused.
  if (std::ranges::count(dataset, '/') > 1) return "59857: error -dataset : max one / allowed";
  return nullptr;
}

// A command that fails ends the run with an exception. Where failure is acceptable, destroy_if_any
// or x_one is used instead.
std::string run_or_throw(const std::string& command, const std::string& label,
                         OnInterrupt on_interrupt = OnInterrupt::kFinish) {
  const ShellResult result = x_one(command, label, on_interrupt);
  result.require_success(command);
  return result.output;
}

// The base snapshot, and the temporary one for as long as Ctrl-C should remove it. Any other early end leaves the
// temporary snapshot to the next run.
class SnapshotPair {
 public:
  explicit SnapshotPair(const std::string& dataset)
      : base_(dataset + "@" + kBaseName),
        temporary_(dataset + "@" + kTemporaryName),
        old_base_(dataset + "@" + kOldBaseName) {
    print_verbose("59856: Base snapshot  %s\n", base_.c_str());
    print_verbose("59856: Temp snapshot  %s\n", temporary_.c_str());
  }

  // Until the base is renamed back, or taken anew, a diff from it would fail without a word of why.
  void require_base(const Archiver& archiver, const std::string& live) const {
    if (has_snapshot(base_)) return;
    // A base that was only set aside needs a rename, not a new add of the whole dataset, so this
    // case is told apart first.
    if (has_snapshot(old_base_)) {
      report_base_aside();
      throw Stopped{};
    }
    // In the printed commands the snapshot comes before the add, so that whatever changes during
    // that long add shows up in the next diff.
    print_message("59858: The base snapshot %s is missing. Take it, and add the whole dataset once more:\n",
                  base_.c_str());
    print_message("59858: zfs snapshot %s && kelvarium a %s %s\n", shell_quote(base_).c_str(),
                  shell_quote(archiver.archive).c_str(), shell_quote(live).c_str());
    throw Stopped{};
  }

  void take_temporary() const {
    // A temporary snapshot left by an earlier run would make the new one fail, as its name is
    // taken. When there is none, the destroy fails and its output is merely traced.
    print_debug3("59863: %s\n", destroy_if_any(temporary_, "Destroy diff snapshot (if any)").c_str());
    print_debug3("59864: %s\n",
                 run_or_throw(shell_command({"zfs", "snapshot", temporary_}), "Taking  diff snapshot").c_str());
  }

  ZfsChanges changes() const {
    // The shell writes the diff into this file by redirection, and the parser reads it back by
    // path. Mode 0600 keeps the changed paths from other users.
    WorkFile diff("/tmp/tempdiff.txt", 0600);
    if (!diff.file()) throw FileError("create", diff.path(), errno);
    const std::string command =
        shell_command({"zfs", "diff", "-F", base_, temporary_}) + " >" + shell_quote(diff.path());
    print_debug3("59867: makediff |%s|\n", command.c_str());
    run_command_lines(command, "Getting diff", OnInterrupt::kStop);
    print_verbose("59877: Load a zfsdiff %s bytes long file <<%s>>\n", format_thousands(diff.file().size()).c_str(),
                  diff.path().c_str());
    return parse_zfs_diff(diff.path());
  }

  // There is a base at every moment: the old one is destroyed only after the new one has taken its name. That destroy
  // may take long, so an interrupt may stop it; the next run finishes it.
  void make_temporary_the_base() {
    // Beside the base, a snapshot of this name is one that an earlier run did not destroy; without it, the base.
    if (has_snapshot(base_) && has_snapshot(old_base_)) {
      print_message("63145: Destroying %s, which an earlier run left\n", old_base_.c_str());
      run_or_throw(shell_command({"zfs", "destroy", old_base_}), "Destroy old base snapshot", OnInterrupt::kStop);
    }
    {
      // An interrupt between the two renames would leave the dataset without a base under its
      // usual name, so it is held off until both are done or undone.
      const auto hold = hold_off_interrupt();
      // Must come before the renames: from here on the temporary snapshot is the next base, and
      // abandon may no longer destroy it. After a failed rename it stays until the next
      // take_temporary.
      is_expendable_ = false;
      rename_snapshot(base_, old_base_, "Setting the base aside");
      // If the second rename fails, the old base gets its name back and the error goes on to the
      // caller.
      try {
        rename_snapshot(temporary_, base_, "Taking base snapshot");
      } catch (...) {
        put_back_base();
        throw;
      }
    }
    print_debug2("63144: %s\n", run_or_throw(shell_command({"zfs", "destroy", old_base_}),
                                             "59870: Destroy base snapshot (if any)", OnInterrupt::kStop)
                                    .c_str());
  }

 private:
  // The exit status is ignored, and error output is merged into the returned text, so a missing
  // snapshot is no failure.
  std::string destroy_if_any(const std::string& snapshot, const std::string& label) const {
    return x_one(shell_command({"zfs", "destroy", snapshot}) + " 2>&1", label).output;
  }

  static void rename_snapshot(const std::string& from, const std::string& to, const std::string& label) {
    print_debug2("63148: %s\n", run_or_throw(shell_command({"zfs", "rename", from, to}), label).c_str());
  }

  // Runs inside a catch block, so it does not use rename_snapshot: an exception from there would
  // replace the error that is being passed on.
  void put_back_base() const {
    if (!x_one(shell_command({"zfs", "rename", old_base_, base_}), "Putting the base back").succeeded())
      report_base_aside();
  }

  void report_base_aside() const {
    print_message("63149: The base snapshot is %s now: rename it to %s\n", old_base_.c_str(), base_.c_str());
  }

  void abandon() const {
    if (is_expendable_)
      print_debug("59877: %s\n", destroy_if_any(temporary_, "59870: Destroy diff snapshot (if any)").c_str());
  }

  const std::string base_;
  const std::string temporary_;
  const std::string old_base_;
  bool is_expendable_ = true;
  // Declared last, so it is destroyed first, while the names and the flag that its callback reads
  // still exist.
  InterruptGuard guard_{InterruptStage::kSnapshots, [this] { abandon(); }};
};

int add_from_snapshot(Archiver& archiver, ZfsChanges changes, const std::string& live, const std::string& frozen,
                      const std::function<int()>& add) {
  print_message("\n");
  for (size_t i = 0; i < changes.to_add.size(); ++i) {
    changes.to_add[i] = replace_first(changes.to_add[i], live, frozen);
    print_verbose("59928: %08zu <<%s>>\n", i, changes.to_add[i].c_str());
  }
  for (std::string& path : changes.to_delete) path = replace_first(path, live, frozen);
  // These overrides are meant for this one call of add, so they must stay in scope until it
  // returns.
  const ScopedOverride files(archiver.files, std::move(changes.to_add));
  const ScopedOverride gone(archiver.gone, std::move(changes.to_delete));
  const ScopedOverride to_list(archiver.to_list, {});
  const ScopedOverride searchfrom(archiver.searchfrom, frozen), replaceto(archiver.replaceto, live);
  const ScopedOverride reads_snapshots(g_forcezfs, true);
  return add();
}

int add_changes(Archiver& archiver, const std::string& dataset, const std::function<int()>& add) {
  const std::string live = dataset_folder(dataset), frozen = snapshot_folder(dataset, kTemporaryName);
  print_message("59901: zfs dataset    %s\n", dataset.c_str());
  print_verbose("59839: dataset path   |%s|\n", live.c_str());
  print_verbose("59840: topath         |%s|\n", frozen.c_str());
  // Constructed before any snapshot is taken, so that an interrupt during the taking already finds
  // the guard in place.
  SnapshotPair snapshots(dataset);
  snapshots.require_base(archiver, live);
  snapshots.take_temporary();

  ZfsChanges changes = snapshots.changes();
  print_message("59883: zfsdiff to add %s\n", format_thousands(std::ssize(changes.to_add)).c_str());
  // Deletions alone are reason enough for a new version. With no change at all the base stays as
  // it is, and the temporary snapshot is left for the next run to destroy.
  if (changes.to_add.empty() && changes.to_delete.empty()) {
    print_verbose("59896: Nothing to do (from zfsdiff)\n");
    return kStatusWarning;
  }
  const int status = add_from_snapshot(archiver, std::move(changes), live, frozen, add);
  // After any other status the old base remains, so the next diff covers the same changes again.
  if (status == kStatusOk) snapshots.make_temporary_the_base();
  return status;
}

}  // namespace

int with_dataset_changes(Archiver& archiver, const std::function<int()>& add) {
  // The second pass of -collision is an add inside ours, and reads from the same snapshot.
  if (g_dataset.empty() || archiver.searchfrom == snapshot_folder(g_dataset, kTemporaryName)) return add();

  if (const char* objection = objection_to_name(g_dataset)) {
    print_message("%s %s\n", objection, g_dataset.c_str());
    throw Stopped{};
  }
  // The base would advance over changes that are not where they belong.
  if (g_stdin || g_home) engine::throw_engine_error("-dataset is incompatible with -stdin and -home");
  // Held until add_changes returns, so it covers the snapshot commands as well as the add. A
  // second run on the same archive stops here instead of destroying the temporary snapshot that
  // this one reads.
  const std::optional<ArchiveLock> lock = ArchiveLock::take(archiver.archive);
  if (!lock) throw Stopped{};
  return add_changes(archiver, g_dataset, add);
}

}  // namespace add
