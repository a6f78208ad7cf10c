/*
 * Prints two tables of folder sizes: one sets the folders of a mirror against the first of them,
 * the other lists the sub-folders of one home. Both take names from a list of paths and sizes from
 * a FolderScan, matched by index alone, so the list must keep the order in which it was scanned.
 * The first is handed a finished scan, while the second lists, sorts and scans the sub-folders
 * itself.
 */
#include "filetools/mirror/size_tables.h"

#include <algorithm>
#include <cstdlib>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/scoped_override.h"
#include "scan/folder_scanner.h"

namespace mirror {
namespace {

void warn_of_little_space(int64_t free_bytes) {
  constexpr char kStars[] = "59515: ***************************************\n";
  constexpr char kFence[] = "59515: |=|=|=|=|=|=|=|=|=|=|=|=|=|=|=|=|=|=|=|\n";
  print_message(kStars);
  print_message(kFence);
  print_message("59515: WARN: free space < of minsize   %19s  %19s\n", format_thousands(free_bytes).c_str(),
                format_thousands(static_cast<int64_t>(g_minsize)).c_str());
  print_message(kFence);
  print_message(kStars);
}

// True after a warning of too little space.
bool print_free_space(size_t number, const std::string& root) {
  // A negative result becomes 0 here, as the unsigned cast below would turn -1 into a huge number
  // that passes for plenty of space.
  const int64_t free_bytes = std::max<int64_t>(getfreespace(root), 0);
  print_message("59511: Free %zu %21s (%12s)  <<%s>>\n", number, format_thousands(free_bytes).c_str(),
                format_size(free_bytes).c_str(), root.c_str());
  if (static_cast<uint64_t>(free_bytes) >= g_minsize) return false;
  warn_of_little_space(free_bytes);
  return true;
}

// Turns bare names into full paths: "ann" in "/home/" becomes "/home/ann/". Sorting comes last, so
// the closing slash takes part in it: "a-b/" goes before "a/", as '-' is less than '/'. An empty
// list only prints a message and is returned as it is.
std::vector<std::string> subfolder_paths(const Archiver& archiver, const std::string& home,
                                         std::vector<std::string> paths) {
  print_debug("95907: candidate %s with pattern %s\n", format_thousands(std::ssize(paths)).c_str(),
              archiver.archive_pattern.c_str());
  if (paths.empty()) print_message("95911: Sorry, cannot find something in <<%s>>", home.c_str());
  for (std::string& path : paths) {
    path = home + path + '/';
    print_debug3("95929: >> from folder <<%s>>\n", path.c_str());
  }
  std::ranges::sort(paths);
  return paths;
}

void print_home_table(const std::vector<std::string>& paths, const FolderScan& scan) {
  int64_t bytes = 0;
  size_t entries = 0;
  print_separator('-');
  for (size_t i = 0; i < paths.size(); ++i) {
    const ScannedFolder& folder = scan.folders[i];
    print_naming({paths[i]}, "95946: %21s %12s   %08zu %s\n", format_thousands(folder.bytes).c_str(),
                 format_size(folder.bytes).c_str(), folder.table.size(), paths[i].c_str());
    bytes += folder.bytes;
    entries += folder.table.size();
  }
  print_separator('-');
  print_message("95977: %21s %12s   %08zu\n", format_thousands(bytes).c_str(), format_size(bytes).c_str(), entries);
}

}  // namespace

bool print_size_table(const std::vector<std::string>& roots, const FolderScan& scan) {
  print_separator('=');
  bool short_of_space = false;
  // The |= has no short circuit, unlike ||, so each root gets its line even after an earlier one
  // was short of space.
  for (size_t i = 0; i < roots.size(); ++i) short_of_space |= print_free_space(i, roots[i]);
  print_separator('=');

  int64_t total_bytes = 0, delta_bytes = 0, delta_files = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const ScannedFolder& folder = scan.folders[i];
    // Absolute, so that a surplus and a lack do not cancel out: folders of 100, 130 and 90 bytes
    // give 0, 30 and 10, in total 40. The first is compared with itself and adds nothing.
    const int64_t delta = std::abs(folder.bytes - scan.folders[0].bytes);
    print_message("%s Dir  %zu %21s |%12s| |%12s| %9.2f <<%s>>\n", i == 0 ? "59531:" : "59534:", i,
                  format_thousands(folder.bytes).c_str(), i == 0 ? "Delta bytes" : format_size(delta).c_str(),
                  format_thousands(folder.files).c_str(), folder.milliseconds / 1000.0, roots[i].c_str());
    total_bytes += folder.bytes;
    delta_bytes += delta;
    delta_files += std::abs(folder.files - scan.folders[0].files);
  }
  print_separator('=');
  print_message("59542: Total  |%21s| (%s)\n", format_thousands(total_bytes).c_str(), format_size(total_bytes).c_str());
  print_message("59542: Delta  |%21s| %21s|files\n", format_thousands(delta_bytes).c_str(),
                format_thousands(delta_files).c_str());
  return short_of_space;
}

int homesize(const Archiver& archiver) {
  print_message("95893: homesize\n");
  if (archiver.files.size() != 1 || archiver.files[0].empty()) {
    print_message("95895: Just 1 home folder required => quit (ex. /home)\n");
    return kStatusError;
  }
  const std::string home = add_trailing_slash(archiver.files[0]);
  const auto names = list_subfolders(archiver.selection(), home);
  // A failed listing goes on as an empty one: the table is still printed, with totals of zero, and
  // the exit status tells the difference.
  const std::vector<std::string> paths = subfolder_paths(archiver, home, names.value_or(std::vector<std::string>{}));
  print_message("95915: Scanning %s subfolders...\n", format_thousands(std::ssize(paths)).c_str());
  // Must stand before the scan, which it keeps free of progress output unless the run is verbose;
  // a g_noeta that is already set stays set.
  const ScopedOverride no_progress(g_noeta, g_noeta || !g_verbose);
  const FolderScan scan = scan_folders(paths, {});
  print_home_table(paths, scan);
  return names ? scan.status() : kStatusWarning;
}

}  // namespace mirror
