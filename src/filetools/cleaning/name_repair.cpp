// utf: gives folders and files names that every file system accepts.

#include <algorithm>
#include <span>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "scan/folder_scanner.h"

namespace {

// Counts the folder and file names that sanitising would change and, with -kill, renames them.
// Folders come first, parents before their contents, and the paths still waiting in the list are
// rewritten after each successful renaming. The files are then found by a second scan, because the
// paths of the first may no longer exist. The number of files renamed is checked against the first
// count, and a difference is an error. Without -kill the run ends after the count.
constexpr size_t kLongName = 250;

bool needs_repair(const std::string& text) { return sanitize_pathname(text) != text; }

// Only the last component changes: a folder above that kept its name must not lose its content to a namesake.
std::string with_safe_name(const std::string& path) {
  // The slash is stripped first, or the parent of "x/bad/" would be the folder itself and nothing
  // would be left to repair. The parent is "x/", and "bad/" is sanitised with its slash.
  const std::string parent = extract_path(strip_trailing_slashes(path));
  return parent + sanitize_pathname(path.substr(parent.size()));
}

// In name order, all that lies in a folder follows it directly.
std::span<std::string> entries_below(const std::string& folder, std::span<std::string> following) {
  // The folder's own trailing slash keeps "ab/" from counting as below "a/". The result is a view
  // into the caller's list, so changes made through it are seen there.
  return {following.begin(),
          std::ranges::find_if_not(following, [&](const std::string& entry) { return entry.starts_with(folder); })};
}

// The two counts of long names are for the report alone; nothing here shortens a name.
struct Census {
  std::vector<std::string> folders;  // those whose own name needs repair, relative to the root
  int64_t files = 0;                 // in need of repair
  int64_t long_folders = 0;
  int64_t long_files = 0;

  void add(const std::string& name, size_t root_length);
  void print() const;
};

void Census::add(const std::string& name, size_t root_length) {
  const bool is_folder = is_folder_name(name);
  // The length is that of the whole path in bytes, not of the last component. Long names are
  // counted in any case, and g_fix255 merely adds their listing.
  if (name.size() > kLongName) {
    ++(is_folder ? long_folders : long_files);
    if (g_fix255)
      print_naming({name}, "%s TOO LONG %08zu %s\n", is_folder ? "55766:" : "55792:", name.size(), name.c_str());
  }
  if (!is_folder) {
    files += needs_repair(extract_filename(name));
  } else if (name.size() > root_length && needs_repair(extract_filename(strip_trailing_slashes(name)))) {
    // The root keeps its name, and the folders above this one have their own turn.
    print_verbose("55779: Dir candidate %s\n", name.c_str());
    // With the root "/data/", "/data/x/bad/" is stored as "x/bad/", the form in which the folder
    // stage rewrites prefixes.
    folders.push_back(name.substr(root_length));
  }
}

void Census::print() const {
  print_message("55806: UTF-8 dirs:  %12s\n", format_thousands(std::ssize(folders)).c_str());
  print_message("55807: UTF-8 files: %12s\n", format_thousands(files).c_str());
  if (long_folders != 0) print_message("55809: LONG  dirs:  %12s\n", format_thousands(long_folders).c_str());
  if (long_files != 0) print_message("55811: LONG  files: %12s\n", format_thousands(long_files).c_str());
}

// Holds one run over one root folder: the errors and scan failures of its stages add up here and
// decide the status.
class NameRepair {
 public:
  // `top` has no trailing slash.
  NameRepair(const std::string& top, FileSelection selection)
      : top_(top),
        root_(add_trailing_slash(top)),
        folder_(root_, ConfinedFolder::Mounts::kStay),
        selection_(std::move(selection)) {}

  int run() {
    Census census;
    for (const auto& [name, record] : scan()) census.add(name, root_.size());
    census.print();
    // In a dry run no renaming has been tried, so the status reflects the scan alone.
    if (!g_kill) return status();

    if (!census.folders.empty()) repair_folders(census.folders);
    // Folders that kept a bad name stop the run before the files are touched, unless -force is
    // given.
    if (errors_ > 0 && !g_force) {
      print_message("33603: errors found and not -force: quit\n");
      return kStatusError;
    }
    if (census.files == 0) {
      print_message("55938: No files to be renamed, quit\n");
    } else {
      repair_files(census.files);
    }
    return status();
  }

 private:
  int status() const { return std::max(count_as_status(errors_), failures_.status()); }

  DTMap scan() {
    DTMap table;
    FolderScanner scanner(selection_, table);
    scanner.scan_folder(top_);
    // Merged rather than assigned, because a run may scan twice and the failures of both scans
    // count.
    failures_.merge(scanner.failures());
    clear_progress_line();
    return table;
  }

  // Through the folder as it was when the run began: a folder swapped for a link meanwhile leads nowhere, and so does
  // another mount below it.
  bool rename_unless_taken(const std::string& from, const std::string& to) const {
    // A name that is already right counts as a success without touching the disk.
    if (from == to) return true;
    const auto now = folder_.status(from);
    // The new name is passed as a bare last component, so the entry stays in its folder. The slash
    // is stripped because a path ending in one has no last component to extract.
    if (now && folder_.rename_entry(from, FileStamp::of(*now), extract_filename(strip_trailing_slashes(to))))
      return true;
    print_os_error("cannot rename", from);
    return false;
  }

  void repair_folders(std::span<std::string> folders) {
    print_message("55822: First stage - try to fix (%s) folder names\n", format_thousands(std::ssize(folders)).c_str());
    int64_t repaired = 0;
    // The order of the list puts a folder ahead of those inside it. Once "bad/" has become "ok/",
    // the waiting "bad/bad2/" has been changed to "ok/bad2/", which is where its own turn finds
    // it.
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::span<std::string> sons = entries_below(folders[i], folders.subspan(i + 1));
      print_verbose("55834: Father %s\n", folders[i].c_str());
      for (const std::string& son : sons) print_verbose("55842: Son %s\n", son.c_str());
      ++(repair_folder(folders[i], sons) ? repaired : errors_);
      print_verbose("\n\n\n");
    }
    print_message("55931: End of first stage, errors %s renamed %s\n", format_thousands(errors_).c_str(),
                  format_thousands(repaired).c_str());
  }

  // Keeps the names of `sons` in step with the disk.
  bool repair_folder(const std::string& folder, std::span<std::string> sons) const {
    const std::string safe = with_safe_name(folder);
    const std::string from = root_ + folder, to = root_ + safe;
    const bool renamed = rename_unless_taken(from, to);
    const char* outcome = sons.empty() ? (renamed ? "No son: successfully renamed" : "No son: ERROR renaming")
                                       : (renamed ? "Successfully renamed father" : "GURU renaming");
    print_verbose("===========> %s %s => %s\n", outcome, from.c_str(), to.c_str());
    // After a failure the sons keep their old prefix, which is still the right one on disk.
    if (!renamed || sons.empty()) return renamed;

    print_verbose("55899: Fixing the sons\n");
    for (std::string& son : sons) {
      // Swaps just the leading part, which may change in length. The folder's own entry lies
      // outside the sons, so it stays unchanged during the loop.
      son.replace(0, folder.size(), safe);
      print_verbose("55914: New son: %s\n", son.c_str());
    }
    return true;
  }

  void repair_files(int64_t expected) {
    print_message("55941: Stage 2: rescan filesystem\n");
    // The folder stage may have changed the paths above the files, so the table of the first scan
    // cannot be used here.
    const DTMap table = scan();
    print_message("55950: Stage 3: fix filenames\n");
    int64_t repaired = 0;
    for (const auto& [name, record] : table) {
      if (needs_repair(extract_filename(name))) ++(repair_file(name) ? repaired : errors_);
    }
    // The expected number comes from the first scan, so files that appear or vanish between the
    // scans also cause a mismatch. With 10 expected and one failed renaming, 9 are repaired and
    // the errors rise by two: one for the file, one here.
    if (repaired == expected) {
      print_message("55983: File renamed == howmanyfiles == %s : this is GOOD\n", format_thousands(repaired).c_str());
      return;
    }
    print_message("55986: ERROR: file renamed %s != howmanyfiles %s : this is BAD\n",
                  format_thousands(repaired).c_str(), format_thousands(expected).c_str());
    ++errors_;
  }

  bool repair_file(const std::string& path) const {
    // Takes a full path, unlike the folder stage. That works because just the last component is
    // changed.
    const std::string safe = with_safe_name(path);
    if (!rename_unless_taken(path, safe)) {
      print_naming({path, safe}, "Cannot rename %s to %s\n", path.c_str(), safe.c_str());
      return false;
    }
    print_verbose("===========> GOOD: successfully renamed %s => %s\n", path.c_str(), safe.c_str());
    return true;
  }

  const std::string top_;
  // Has to stay declared before folder_, which is constructed from it: members are initialised in
  // the order of declaration.
  const std::string root_;  // with its slash
  const ConfinedFolder folder_;
  const FileSelection selection_;
  ScanFailures failures_;
  int64_t errors_ = 0;
};

}  // namespace

int Archiver::utf() {
  if (files.size() != 1) {
    print_message("33467: you can fix exactly ONE folder at time\n");
    return kStatusError;
  }
  if (!g_kill) print_message("55745: Fix UTF-8 dry run (because no -kill)\n\n");
  // NameRepair relies on a path without a trailing slash and adds its own where one is needed.
  files[0] = strip_trailing_slashes(files[0]);
  return NameRepair(files[0], selection()).run();
}
