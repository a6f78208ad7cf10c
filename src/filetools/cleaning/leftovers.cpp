// rsync and z: the temporary files of interrupted transfers, and folders without files.

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "scan/empty_folders.h"
#include "scan/folder_scanner.h"

namespace {

// Such as ".report.pdf.a1B2c3".
bool is_rsync_temporary(const std::string& path) {
  // The shortest match is a dot, one character, a dot, one of extension, a dot and six random
  // ones, as in ".a.b.a1B2c3": 11 in all.
  constexpr size_t kShortestName = 11;
  constexpr size_t kRandomLength = 6;
  constexpr size_t kLongestExtension = 4;

  const std::string name = extract_filename(path);
  if (name.size() < kShortestName || !name.starts_with('.')) return false;
  // Two endings are peeled off in turn: ".report.pdf.a1B2c3" gives "a1B2c3", then "pdf" from what
  // is left. ".Makefile.a1B2c3" is passed over, as it has no short extension before the random
  // part.
  const std::string random = extract_extension(name);
  const std::string extension = extract_extension(extract_name_noext(name));
  return random.size() == kRandomLength &&
         std::ranges::all_of(random, [](char c) { return is_letter(c) || is_digit(c); }) && !extension.empty() &&
         extension.size() <= kLongestExtension;
}

// Only a file that is still there, below its folder as given and on its mount.
bool remove_file(const ConfinedFolders& folders, const std::string& name) {
  const ConfinedFolder* folder = folders.find(name);
  const auto status = folder ? folder->status(name) : std::nullopt;
  // errno means something here only because the status call has just failed, so nothing may come
  // between the two.
  if (folder && !status && errno == EXDEV)
    print_naming({name}, "54059: Kept %s: it lies on another mount than its folder\n", name.c_str());
  // A status exists only when a folder was found, so this first test also guards the pointer used
  // below.
  return status && S_ISREG(status->st_mode) &&
         folder->delete_entry(name, FileStamp::of(*status), ConfinedFolder::Match::kSameFile) ==
             ConfinedFolder::Deletion::kDeleted;
}

// Lists them as shell commands, and returns the status.
int purge_rsync_temporaries(const ConfinedFolders& folders, const DTMap& table) {
  int found = 0, erased = 0;
  for (const auto& [name, record] : table) {
    if (!is_rsync_temporary(name)) continue;
    // Printed in the dry run as well, quoted so that the output can be run in a shell.
    print_raw("rm " + shell_double_quote(name) + "\n");
    ++found;
    if (!g_kill) continue;
    print_message("54058: Deleting...\n");
    erased += remove_file(folders, name);
  }
  // A dry run that finds nothing returns an error, whereas with -kill finding nothing counts as
  // success, 0 of 0.
  if (!g_kill) return found == 0 ? kStatusError : kStatusOk;
  print_message("54068: Erased  %08d / %08d\n", erased, found);
  return erased == found ? kStatusOk : kStatusWarning;
}

}  // namespace

int Archiver::rsync() {
  print_message("53995: PURGING RSYNC TEMPORARY FILES %s\n", g_kill ? "" : " : DRY RUN (no -kill)");
  if (files.empty()) {
    print_message("54001: No folder selected\n");
    return kStatusWarning;
  }
  // Opened before the scan, so that the later deletions go through the folders as they were given.
  const ConfinedFolders folders(files, ConfinedFolder::Mounts::kStay);
  const FileSelection exclusions = selection();
  FolderScanner scanner(exclusions, edt, FolderScanner::Filter::kPruneOnly);
  for (size_t i = 0; i < files.size(); ++i) {
    print_naming({files[i]}, "54007: SCAN FOLDER %02zu %s\n", i, files[i].c_str());
    scanner.scan_folder(files[i]);
  }
  print_message("54013: Files to be checked %s\n", format_thousands(std::ssize(edt)).c_str());
  // The graver status wins, so a folder that could not be scanned is reported even if all that was
  // found is gone.
  return std::max(purge_rsync_temporaries(folders, edt), scanner.failures().status());
}

int Archiver::delete_empty_dirs() {
  print_message("58974: *** Delete empty folders (zero length) *** %s\n",
                g_forcezfs ? "" : " * ignoring .zfs and :$DATA ");
  if (files.empty()) {
    print_message("40127: no folder selected\n");
    return kStatusWarning;
  }
  // Both overrides last until this method returns, and then the former values come back.
  const ScopedOverride verbose(g_verbose, true);
  const ScopedOverride skip_snapshots(g_zfs, !g_forcezfs);
  const FileSelection exclusions = selection();
  int64_t failures = 0;
  // A failure in one folder does not stop the next. The counts are added up and turned into the
  // status at the end.
  for (const std::string& folder : files) failures += removeemptydirs(exclusions, folder, g_kill);
  return count_as_status(failures);
}
