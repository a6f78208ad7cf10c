// r: makes each slave folder a copy of the master. Without -kill it only reports.

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "cli/archiver.h"
#include "filetools/mirror/slave_update.h"
#include "filetools/mirror/touch_pass.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"

namespace mirror {
namespace {

using Roots = std::vector<std::string>;

void print_heading() {
  print_message("58994: *** ROBOCOPY MODE *** ");
  if (!g_kill) print_message("59004: *** -kill missing: dry run *** ");
  if (!g_forcezfs) print_message("59005: *** ignoring .zfs and :$DATA ***");
  print_message("\n");
}

void refuse_master(const std::string& master) {
  print_message("27420: Master dir does not exists <<%s>>\n", master.c_str());
}

bool names_master_and_slave(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2) {
    print_message("40188: at least two folders needed (instead of %zu)\n", arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) print_message("40189: %08zu %s\n", i, arguments[i].c_str());
    return false;
  }
  if (direxists(arguments[0])) return true;
  refuse_master(arguments[0]);
  return false;
}

// A folder inside another would be deleted from it as surplus, or copied into itself; so would a layer of an overlay
// that shows it.
bool are_apart(const Roots& roots) {
  print_debug3("59059: Size checkdup %s\n", format_thousands(std::ssize(roots)).c_str());
  for (size_t i = 0; i < roots.size(); ++i) {
    print_debug3("40228: %03zu files[i] %s  checkdupe [i] |%s|\n", i, roots[i].c_str(), roots[i].c_str());
    for (size_t earlier = 0; earlier < i; ++earlier) {
      if (!are_same_or_nested(roots[earlier], roots[i]) && !are_joined_by_overlay(roots[earlier], roots[i])) continue;
      refuse_overlap(roots[earlier], roots[i]);
      return false;
    }
  }
  return true;
}

// The status, and whether anything was mirrored.
struct MirrorResult {
  int status = kStatusWarning;
  bool ran = false;
};

class MirrorRun {
 public:
  MirrorRun(const Roots& roots, const FileSelection& selection)
      : roots_(roots),
        scan_(report_.profile.timed(
            Profile::kScan, [&] { return scan_folders(roots, {.filter = &selection, .notes_folders = true}); })),
        master_{roots[0], scan_.folders[0]} {}

  // The status of a refusal, after saying why; nothing when the run may start.
  std::optional<int> refusal() const {
    if (!direxists(master_.root)) {
      refuse_master(master_.root);
      return kStatusWarning;
    }
    if (!master_.was_walked()) {
      report_unread_paths(master_);  // a link, or a snapshot's folder: the scan has said which, as for c
      return kStatusError;
    }
    // The slave's surplus would be deleted from the master, or the master's files copied over its own.
    if (const auto overlap = scan_.overlapping_folders()) {
      refuse_overlap(roots_[overlap->first], roots_[overlap->second]);
      return kStatusError;
    }
    if (!g_space && !has_room()) return kStatusWarning;
    return std::nullopt;
  }

  int run() {
    const int64_t start_ms = now_ms();
    introduce_master();
    update_slaves();
    print_message("\n");
    if (g_kill) {
      touch_folders(master_, updated_, report_);
    } else {
      print_message("59443: FAKE: dry run!\n");
    }
    report_.print_summary(now_ms() - start_ms);
    if (g_verbose) report_.print_profile();
    return status_;
  }

 private:
  void worsen(int status) { status_ = std::max(status_, status); }

  bool has_room() const {
    const int64_t needed = master_.scan.bytes;
    bool enough = true;
    for (size_t i = 1; needed > 0 && i < roots_.size(); ++i) {
      const int64_t free_bytes = getfreespace(roots_[i]);
      if (free_bytes >= needed) continue;
      print_message("27437: space needed %s but only %s reported free on <<%s>>\n", format_size(needed).c_str(),
                    format_size(free_bytes).c_str(), roots_[i].c_str());
      enough = false;
    }
    if (!enough) print_message("27441: exit, not enough space/destination does not exists; use -space if you want\n");
    return enough;
  }

  void introduce_master() {
    const ScannedFolder& scan = master_.scan;
    print_message("\n");
    print_message("59139: Master  %s (%s files %s) <<%s>>\n", format_thousands(scan.bytes).c_str(),
                  format_size(scan.bytes).c_str(), format_thousands(scan.files).c_str(), master_.root.c_str());
    print_separator('-');
    if (report_unread_paths(master_)) worsen(kStatusError);
  }

  void update_slaves() {
    const int64_t slave_count = std::ssize(roots_) - 1;
    FileMirror files(master_, report_,
                     MirrorProgress(master_.scan.files * slave_count, master_.scan.bytes * slave_count));
    for (size_t i = 1; i < roots_.size(); ++i) {
      NumberedSlave slave{i, {roots_[i], scan_.folders[i]}, scan_.folders[i].folders_met.entered};
      if (!prepare_root(slave)) continue;
      worsen(SlaveUpdate(master_, slave, files, report_).run());
      updated_.push_back(std::move(slave));
    }
  }

  // As private as the master from the start, and in no folder of the master, where a link may lead since the scan.
  // The caller looks whether it is there.
  void make_root(const std::string& root) const {
    const std::string folder = strip_trailing_slashes(root);
    std::string existing = containing_folder(folder);
    while (existing != "./" && existing != "/" && !direxists(existing))
      existing = containing_folder(strip_trailing_slashes(existing));
    ConfinedFolder above(existing, ConfinedFolder::Mounts::kEnter, ConfinedFolder::TopLink::kFollowed);
    if (!above.confirm_outside(master_.scan.folders_met.entered)) return;
    for (size_t slash = folder.find('/', existing == "./" ? 0 : existing.size()); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
      (void)above.make_folder(folder.substr(0, slash), ACCESSPERMS);
    }
    if (!above.make_folder(folder, S_IRWXU)) return;
    const auto model = get_folder_info(master_.root);
    const auto made = above.status(folder);
    if (model && made)
      (void)above.set_file_date(folder, FileStamp::of(*made), 0, model->attr | attribute_word(S_IRWXU));
  }

  // False when the slave must be left out.
  bool prepare_root(const NumberedSlave& slave) {
    const std::string& root = slave.side.root;
    if (report_unread_paths(slave.side)) worsen(kStatusError);
    if (slave.side.scan.failures.covers(root)) return false;

    Profile& profile = report_.profile;
    if (g_kill && !profile.timed(Profile::kFindSlave, [&] { return path_exists(root); })) {
      profile.timed(Profile::kMakeSlave, [&] { make_root(root); });
    }
    if (profile.timed(Profile::kFindSlaveAgain, [&] { return direxists(root); })) return true;
    print_message("59183: Dir %zu (slavez) DOES NOT EXISTS %s\n", slave.number, root.c_str());
    worsen(g_kill ? kStatusError : kStatusWarning);
    return false;
  }

  const Roots& roots_;
  MirrorReport report_;
  const FolderScan scan_;
  const Side master_;
  std::vector<NumberedSlave> updated_;
  int status_ = kStatusOk;
};

// The tables are gone on return, before -verify scans again.
MirrorResult mirror_folders(const Roots& roots, const FileSelection& selection) {
  if (!are_apart(roots)) return {.status = kStatusError};
  MirrorRun run(roots, selection);
  if (const std::optional<int> refused = run.refusal()) return {.status = *refused};
  return {.status = run.run(), .ran = true};
}

}  // namespace
}  // namespace mirror

int Archiver::robocopy() {
  mirror::print_heading();
  if (!mirror::names_master_and_slave(files)) return kStatusWarning;
  mirror::normalize_roots(files);
  const mirror::MirrorResult result = mirror::mirror_folders(files, selection());
  if (!result.ran || !g_verify) return result.status;

  print_message("59008: *** ROBOCOPY: do a (-verify) %s\n", g_forcezfs ? "" : " ignoring .zfs and :$DATA");
  return std::max(result.status, compare_dirs(false, true));
}
