// zfsproxrestore: extracts machines to the places they came from, less the snapshot's part of the disks' paths.

#include <algorithm>

#include "archive/unmatched_names.h"
#include "backup/zfs/proxmox.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"

namespace zfs {
namespace {

// The restore sets these options itself. Null when the user left them alone.
const char* objection_to_options(const Archiver& archiver) {
  // choose_stored_files() appends to only_list and may set searchfrom, while an empty replaceto is
  // what makes the snapshot's part vanish from the paths. A value from the user would mix with
  // these.
  if (!archiver.only_list.empty()) return "63704: sorry but you cannot use -only here\n";
  if (!archiver.searchfrom.empty()) return "63704: sorry but you cannot use -searchfrom here\n";
  if (!archiver.replaceto.empty()) return "63714: sorry but you cannot use -replaceto here\n";
  return nullptr;
}

bool is_proxmox_host() {
  if (!direxists(kVmConfigFolder)) {
    print_message("63715: conf  kaputt (-kill to bypass) <<%s>>\n", kVmConfigFolder);
    return false;
  }
  if (direxists(kVmStore)) return true;
  print_message("63719: store kaputt (-kill to bypass) <<%s>>\n", kVmStore);
  return false;
}

// Every record of the chosen version. Damage is left for the extraction to answer for.
DTMap read_stored_records(const Archiver& archiver) {
  ArchiveIndex index;
  const JournalQuery query{.selection = FileSelection::everything(), .until = archiver.until};
  // An archive that is missing gives an empty table, which the callers treat like one that holds
  // no machine.
  if (read_archive(archiver.archive, query, index).missing) return {};
  // dt is a member of a local, which a plain return would copy.
  return std::move(index.dt);
}

std::vector<std::string> stored_machines(const Archiver& archiver) {
  print_message("63810: zfsproxmox restore all, getting VM configs...\n");
  std::vector<std::string> machines;
  for (const auto& [name, record] : read_stored_records(archiver)) {
    // A record dated 0 counts as not stored, here and in the searches below. The folder must be
    // equal, so a .conf file kept anywhere else is not taken for a machine.
    if (record.date == 0 || extract_extension(name) != "conf" || extract_path(name) != kVmConfigFolder) continue;
    machines.push_back(extract_name_noext(name));
  }
  return machines;
}

// Takes the user's operands and the stored names alike and reduces both to digits, so "vm300"
// chooses 300.
std::vector<std::string> choose_ids(const std::vector<std::string>& machines,
                                    const std::vector<std::string>& not_list) {
  std::vector<std::string> ids;
  for (const std::string& machine : machines) {
    const std::string id = keep_digits(machine);
    // The empty id is ruled out first, because a -not pattern without digits is reduced to an
    // empty string too and would match it.
    const std::string* exclusion = id.empty() ? nullptr : find_exclusion(id, not_list, 63767);
    if (exclusion) print_debug3("63780: discarded because of -not %s %s\n", id.c_str(), exclusion->c_str());
    if (id.empty() || exclusion) {
      print_message("63781: Discarding %s\n", id.c_str());
      continue;
    }
    ids.push_back(id);
    print_message("63757: Getting VM %10s\n", id.c_str());
  }
  return ids;
}

// A machine that runs goes on writing to the disk that the restore replaces. Where neither tool is, no machine runs.
bool is_running(const std::string& id) {
  // qm answers for virtual machines and pct for containers. The exit status is not looked at: a
  // tool that is absent or does not know the id prints no "status: running", and the next one is
  // asked.
  for (const char* tool : {"qm", "pct"}) {
    const std::string command = shell_command({tool, "status", id});
    const std::string output = x_one(command + " 2>/dev/null", "Asking " + std::string(tool)).output;
    if (!contains(output, "status: running")) continue;
    print_message("63759: VM %s is running, as %s says: stop it, then restore\n", id.c_str(), command.c_str());
    return true;
  }
  return false;
}

std::vector<std::string> patterns_of(const std::string& id) { return {"*vm-" + id + "-*disk*", "*/" + id + ".conf"}; }

// To an extraction, a pattern that matches nothing is no failure.
int report_absent_machines(const std::vector<std::string>& ids, const DTMap& stored) {
  int status = kStatusOk;
  for (const std::string& id : ids) {
    // One set for each machine, so a single stored file, even just the configuration, is enough
    // for it to count as present.
    const PatternSet patterns(patterns_of(id));
    const auto is_its_file = [&](const auto& entry) { return entry.second.date != 0 && patterns.matches(entry.first); };
    if (std::ranges::any_of(stored, is_its_file)) continue;
    print_message("63758: WARNING: VM %s is not in the archive, so it is NOT restored\n", id.c_str());
    status = kStatusWarning;
  }
  return status;
}

// The extraction refuses a pattern or a -find that matches nothing. Here that only means that a machine lacks some of
// its files, such as the disks that it keeps on volumes, so it is asked only for what the archive holds.
void choose_stored_files(Archiver& archiver, const std::vector<std::string>& ids) {
  const DTMap stored = read_stored_records(archiver);
  std::vector<std::string> patterns;
  for (const std::string& id : ids) std::ranges::move(patterns_of(id), std::back_inserter(patterns));
  const std::vector<std::string> absent = find_unmatched_patterns(patterns, stored);
  std::ranges::remove_copy_if(patterns, std::back_inserter(archiver.only_list), [&](const std::string& pattern) {
    return std::ranges::find(absent, pattern) != absent.end();
  });

  // Cutting this text out gives the live path for either mountpoint:
  // /var/lib/vz/.zfs/snapshot/quobelproxmox/images/300 and
  // /.zfs/snapshot/quobelproxmox/var/lib/vz/images/300 both become /var/lib/vz/images/300.
  const NameMapping snapshots{.searchfrom = format_text(".zfs/snapshot/%s/", kVmSnapshotMark)};
  const PatternSet chosen(archiver.only_list);
  const bool holds_snapshot_paths = std::ranges::any_of(stored, [&](const DTMap::value_type& record) {
    return record.second.date != 0 && chosen.matches(record.first) && is_found(snapshots, record.first);
  });
  // Set only when a chosen file has the text in its path. With configurations alone it would match
  // nothing, and the extraction would refuse it.
  if (holds_snapshot_paths) archiver.searchfrom = snapshots.searchfrom;
}

int extract_machines(Archiver& archiver, const std::vector<std::string>& ids) {
  // Both lists have done their work in choosing the ids. Left in place, the extraction would read
  // them as names of files.
  archiver.files.clear();
  archiver.not_list.clear();
  choose_stored_files(archiver, ids);
  // Without a pattern nothing would limit the extraction to the machines, so it is not started.
  // The empty table makes the report name every id as absent.
  if (archiver.only_list.empty()) return report_absent_machines(ids, {});
  for (size_t i = 0; i < archiver.only_list.size(); ++i) {
    print_debug3("63727: onlyfiles %03zu %s\n", i, archiver.only_list[i].c_str());
  }
  const ScopedOverride kill_only_skips_checks(g_kill, false);
  const ScopedOverride reads_snapshots(g_forcezfs, true);
  const ScopedOverride as_extract(command_letter, 'x');
  const int status = archiver.extract();
  // After an error the absent machines are not reported. Otherwise one that is absent raises the
  // status to a warning, though the rest were extracted.
  return status == kStatusError ? status : std::max(status, report_absent_machines(ids, archiver.index.dt));
}

}  // namespace
}  // namespace zfs

int Archiver::zfsproxrestore() {
  // Naming no machine already means all of them here, so -all has nothing to add and is kept from
  // the extraction.
  all = 0;
  print_message("\n\n");
  print_message("68813: zfsproxmox-restore VERY EXPERIMENTAL!\n");
  print_message("68814: Works only on %s VM disk(s)\n", zfs::kVmStore);
  print_message("68815: and        on %s config(s)\n\n\n", zfs::kVmConfigFolder);
  if (const char* objection = zfs::objection_to_options(*this)) {
    print_message("%s", objection);
    return kStatusError;
  }
  // -kill skips only this test of the host. extract_machines() turns it off again before the
  // extraction.
  if (!g_kill && !zfs::is_proxmox_host()) return kStatusWarning;

  const std::vector<std::string> machines = files.empty() ? zfs::stored_machines(*this) : files;
  if (machines.empty()) {
    print_message("63792: cannot select VM to restore, quit\n");
    return kStatusError;
  }
  const std::vector<std::string> ids = zfs::choose_ids(machines, not_list);
  if (ids.empty()) {
    print_message("63752: VMIDs selection by digits (ex. 200 300 400) failed\n");
    return kStatusError;
  }
  // count_if, unlike any_of, asks about every machine, so one run reports all that have to be
  // stopped. It comes before anything is extracted.
  if (std::ranges::count_if(ids, zfs::is_running) > 0) return kStatusError;
  return zfs::extract_machines(*this, ids);
}
