// zfsadd: each selected snapshot becomes a version, stored under the live paths and dated like the snapshot.

#include <map>
#include <optional>

#include "archive/journal_reader.h"
#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "backup/zfs/script.h"
#include "backup/zfs/snapshots.h"
#include "cli/archiver.h"
#include "cli/help/help.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "scan/zfs_diff.h"

namespace zfs {
namespace {

// The add of one snapshot.
struct Freezing {
  // A path inside the snapshot's folder, while stored_as is the matching path in the live dataset.
  // Both end with the same subfolder.
  std::string source;
  std::string stored_as;
  int64_t date;
  std::string comment;  // names the snapshot, which a later zfsadd then knows
};

// The snapshots that the archive holds, by the identities in the comments of their versions, with those versions.
std::map<std::string, int> frozen_snapshots(const std::string& archive) {
  std::map<std::string, int> frozen;
  // Before the first add there is no archive to read, which simply means that nothing is frozen
  // yet.
  if (!fileexists(make_part_name(archive, 1))) return frozen;
  ArchiveIndex index;
  // Damage is the adds' to report.
  if (read_archive(archive, {.selection = FileSelection::everything(), .quiet = true}, index).missing) return frozen;
  for (const VersionComment& comment : index.comments) {
    // emplace leaves an identity that is there already alone, so when two versions hold one
    // snapshot, the one met first is the one that gets reported.
    if (const auto record = SnapshotRecord::from_comment(comment.text))
      frozen.emplace(record->identity(), comment.version);
  }
  return frozen;
}

int explain_usage() {
  print_message("58820: For zfsadd you need 1, 2 or 3 parameters\n\n");
  print_message("58821: *** DO NOT FORGET THE DOUBLEQUOTE ***\n\n");
  print_command_help("zfsadd");
  return kStatusWarning;
}

// Empty, or a relative path that ends with '/'.
std::string subfolder_of(const std::vector<std::string>& operands) {
  for (size_t i = 0; i < operands.size(); ++i) print_debug3("58865: Files  %zu %s\n", i, operands[i].c_str());
  if (operands.size() < 3) return "";
  std::string subfolder = operands[2];
  print_debug3("55576: onlysubdir [1] %s\n", subfolder.c_str());
  // "//a/b" becomes "a/b", and "a/b/" below. For an operand of slashes alone the search gives
  // npos, so erase empties the string and the whole dataset is taken.
  subfolder.erase(0, subfolder.find_first_not_of('/'));
  print_debug3("55581: onlysubdir [2] %s\n", subfolder.c_str());
  if (!subfolder.empty()) subfolder = add_trailing_slash(subfolder);
  print_debug3("55585: onlysubdir [3] %s\n", subfolder.c_str());
  return subfolder;
}

void print_settings(const Archiver& archiver, const SnapshotFilter& filter, const std::string& subfolder) {
  print_verbose("58892: Files siz: %zu\n", archiver.files.size());
  print_verbose("58893: Exepath  : %s\n", archiver.argv0.c_str());
  print_verbose("58894: Zpaqfile : %s\n", archiver.archive.c_str());
  print_verbose("58895: Header   : %s\n", filter.dataset.c_str());
  print_verbose("58896: Footer   : %s\n", filter.snapshot.c_str());
  if (!subfolder.empty()) print_verbose("58886: Subdir   : %s\n", subfolder.c_str());
  if (!g_script.empty()) print_verbose("58887: Output on: %s\n", g_script.c_str());
}

Freezing plan_freezing(const Snapshot& snapshot, const std::string& subfolder) {
  const int64_t date = get_snapshot_creation(snapshot);
  print_verbose("55644: Snapshot creation date %s\n", format_date(date).c_str());
  // A version of one folder of a snapshot does not hold the snapshot.
  const std::optional<std::string> guid = subfolder.empty() ? get_snapshot_guid(snapshot.full_name()) : std::nullopt;
  // The same subfolder goes on both sides, so a file keeps its live path. Without a guid the
  // comment stays empty: the snapshot cannot be recognized as held, and freeze() leaves the user's
  // own comment in place.
  return {.source = snapshot_folder(snapshot.dataset, snapshot.name) + subfolder,
          .stored_as = dataset_folder(snapshot.dataset) + subfolder,
          .date = date,
          .comment = guid ? SnapshotRecord{snapshot.full_name(), *guid}.comment() : ""};
}

// A snapshot that a version holds already, under this name or another, would come back as a newer version, dated as the
// old one.
std::vector<Freezing> plan_all(const SnapshotListing& listing, const std::string& subfolder,
                               const std::string& archive) {
  // For a subfolder plan_freezing() writes no comments, so there would be nothing to look up and
  // the archive is not read.
  const std::map<std::string, int> frozen =
      subfolder.empty() ? frozen_snapshots(archive) : std::map<std::string, int>{};
  std::vector<Freezing> plan;
  for (const Snapshot& snapshot : listing.selected) {
    Freezing freezing = plan_freezing(snapshot, subfolder);
    // The identity is read back from the comment text, as frozen_snapshots() does with the stored
    // ones, so that both sides of the lookup are made in the same way.
    const auto record = SnapshotRecord::from_comment(freezing.comment);
    // frozen.end() stands for "no record" as well as for "not found", so one comparison sends both
    // on to the plan.
    if (const auto version = record ? frozen.find(record->identity()) : frozen.end(); version != frozen.end()) {
      print_message("55679: Skipping %s, which version %d holds already\n", snapshot.full_name().c_str(),
                    version->second);
      continue;
    }
    plan.push_back(std::move(freezing));
  }
  return plan;
}

// With the comment that -force gives the version too, so that a later zfsadd knows the snapshot.
std::string command_line_of(const Archiver& archiver, const Freezing& freezing) {
  // Spells out as a command what freeze() does in the process: same source, same target, same
  // date. A change to one needs the same change in the other. Spaces in the date become '_', which
  // keeps the timestamp free of them.
  const std::string line =
      shell_command({archiver.argv0, "a", archiver.archive, freezing.source, "-to", freezing.stored_as, "-timestamp",
                     replace_all(format_date(freezing.date), " ", "_")});
  return freezing.comment.empty() ? line : line + " " + shell_command({"-comment", freezing.comment});
}

// Runs an ordinary add by setting the archiver up as if the user had typed it. The index is reset
// first because the same archiver serves one snapshot after another. files, to_list and
// version_date keep their new values afterwards, so whatever the caller needs from them must be
// read before the first call.
int freeze(Archiver& archiver, const Freezing& freezing) {
  print_naming({freezing.source}, "55682: Folder %s\n", freezing.source.c_str());
  print_naming({freezing.stored_as}, "55683: To     %s\n", freezing.stored_as.c_str());
  archiver.reset_index();
  archiver.files = {freezing.source};
  archiver.to_list = {freezing.stored_as};
  archiver.version_date = freezing.date;
  // With no comment of its own the freezing overrides the archiver's comment with that same
  // comment, so one given by the user still reaches the version.
  const ScopedOverride comment(archiver.comment, freezing.comment.empty() ? archiver.comment : freezing.comment);
  const ScopedOverride reads_snapshots(g_forcezfs, true);
  // The running command is zfsadd, so the letter has to say 'a' while dispatch_command() chooses
  // what to run.
  const ScopedOverride as_add(command_letter, 'a');
  return archiver.dispatch_command();
}

// Goes on after a failure, and tells whether there was none.
bool freeze_all(Archiver& archiver, const std::vector<Freezing>& plan) {
  bool all_frozen = true;
  int64_t number = 0;
  for (const Freezing& freezing : plan) {
    print_separator('-');
    print_message("55678: Freezing %s of %s snapshots\n", format_thousands(++number).c_str(),
                  format_thousands(std::ssize(plan)).c_str());
    // Anything but kStatusOk counts, so an add that ends with a mere warning also makes zfsadd
    // return kStatusError.
    if (freeze(archiver, freezing) != kStatusOk) all_frozen = false;
  }
  return all_frozen;
}

}  // namespace
}  // namespace zfs

// Selects snapshots, plans one add for each that the archive does not hold, writes the adds to the
// script as commands, and runs them only with -force. The whole plan is made before the first add,
// so the archive is searched for held snapshots once, in the state it had before this run.
int Archiver::zfsadd() {
  using namespace zfs;
  if (files.empty() || files.size() > 3) return explain_usage();
  if (g_key && !g_script.empty()) {
    print_message("55459: -key is incompatible with -script, which would store the snapshots unencrypted\n");
    return kStatusError;
  }
  // Comes before the script is opened, so that a refusal leaves that file untouched.
  if (report_harm_to_source(g_script, archive)) return kStatusError;
  const SnapshotFilter filter = SnapshotFilter::from_operands(files);
  const SnapshotListing listing = list_zfs_snapshots(filter);
  print_debug3("55521: %s\n", listing.raw.c_str());
  if (listing.selected.empty()) {
    print_message("55552: nothing to do. Do you use the doublequote?\n");
    return kStatusWarning;
  }
  // An ambiguous selection ends the run here, before the script is opened or anything is planned.
  if (!listing.is_unambiguous()) return kStatusError;
  auto script = OptionalScript::open();
  if (!script) return kStatusError;
  // Must be read before freeze_all(), since freeze() replaces files, whose third operand this is.
  const std::string subfolder = subfolder_of(files);
  print_settings(*this, filter, subfolder);

  const std::vector<Freezing> plan = plan_all(listing, subfolder, archive);
  // The script is complete before the first add starts, so it lists the whole plan even when some
  // of the adds fail.
  for (const Freezing& freezing : plan) script->add_line(command_line_of(*this, freezing));
  script->finish();

  // Without -force the run ends well once the script is finished, and the archive gets no new
  // version.
  if (g_force && !freeze_all(*this, plan)) return kStatusError;
  print_message("55676: zfsadd done (use -verbose if you like)\n");
  return kStatusOk;
}
