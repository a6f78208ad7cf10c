/*
 * Goes through folder trees in two ways. TreeWalker::walk examines one named path and, for a
 * folder, reads, sorts and visits the entries level by level, recording failures in the caller's
 * ScanFailures. walk_folders works from a list of folders still to be read, puts the status of
 * each folder it meets to a test and can hand regular files to a sink; find_folder and files_below
 * are thin layers over it. share_a_folder compares the identities that finished walks gathered,
 * and uses find_folder below the paths they pruned. The second way reports nothing: an unreadable
 * folder just yields no entries.
 */
#include "scan/tree_walker.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "foundation/console.h"
#include "foundation/paths.h"
#include "options/options.h"

namespace {

struct Entry {
  std::string name;  // with its path; ends with '/' for a folder
  FileInfo info;
};

// Reads errno, so it must be asked before another call can change it. ENOTDIR counts as well,
// because a parent folder may have been replaced by a file in the meantime.
bool has_vanished() { return errno == ENOENT || errno == ENOTDIR; }

void record_failure(const TreeWalker& walker, const std::string& path) {
  // The message comes first, while errno still belongs to the failed call. g_ignore silences the
  // message only: the path is recorded either way, so that covers() still shields the names below
  // it.
  if (!g_ignore) print_errno(path);
  walker.failures.add_failed_path(path);
}

std::vector<Entry> read_entries(const TreeWalker& walker, const std::string& folder_name) {
  const std::string folder_path = strip_trailing_slashes(folder_name);
  const File folder = File::open(folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  const auto names = folder ? list_folder(folder) : std::nullopt;
  if (!names) {
    // A folder that went away after its parent was listed is no failure. ENOTDIR is recorded,
    // unlike in has_vanished(): something other than a folder may now stand under this name.
    if (errno != ENOENT) record_failure(walker, folder_path);
    return {};
  }

  std::vector<Entry> entries;
  entries.reserve(names->size());
  for (const std::string& name : *names) {
    std::string path = folder_name + name;
    // Asked before the status is fetched, so the path has no trailing slash yet, even for a
    // folder, and a pruned entry can cause no failure.
    if (walker.recurse && walker.prunes(path)) continue;
    struct stat status;
    if (fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!has_vanished()) record_failure(walker, path);
    } else if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
      if (S_ISDIR(status.st_mode)) path += '/';
      if (S_ISDIR(status.st_mode) && walker.meets_folder && walker.recurse) walker.meets_folder(status);
      entries.push_back({std::move(path), file_info_of(status)});
    }
  }
  // The slash may have moved a folder behind its neighbours: "a.txt" comes before "a/".
  const auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  if (!std::is_sorted(entries.begin(), entries.end(), by_name)) std::sort(entries.begin(), entries.end(), by_name);
  return entries;
}

// A folder is visited before its contents, "a/" before "a/b". The entries of each level stay in
// memory until the level is done, while its descriptor is already closed.
void visit_contents(const TreeWalker& walker, const std::string& folder_name) {
  for (const Entry& entry : read_entries(walker, folder_name)) {
    walker.visit(entry.name, entry.info);
    if (walker.recurse && is_folder_name(entry.name)) visit_contents(walker, entry.name);
  }
}

using StatusTest = std::function<bool(const struct stat& status)>;
using StatusSink = std::function<void(const struct stat& status)>;

// The statuses of a folder's subfolders, and those of its regular files for `meets_file` when set. A status is that of
// what is mounted there, if anything. A folder that hides its types is asked.
std::vector<std::pair<std::string, struct stat>> read_subfolders(const std::string& folder_path,
                                                                 const StatusSink& meets_file) {
  std::vector<std::pair<std::string, struct stat>> subfolders;
  const File folder = File::open(folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return subfolders;
  for_each_entry(folder, [&](std::string_view name, unsigned char type) {
    if (type != DT_DIR && type != DT_UNKNOWN && (type != DT_REG || !meets_file)) return;
    const std::string entry(name);
    struct stat status;
    if (fstatat(folder.descriptor(), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (S_ISDIR(status.st_mode)) {
      subfolders.emplace_back(join_path(folder_path, entry), status);
    } else if (S_ISREG(status.st_mode) && meets_file) {
      meets_file(status);
    }
  });
  return subfolders;
}

// Goes through `top` and, with `recurse`, every folder below it, until `is_wanted` says yes of one; true then.
bool walk_folders(const std::string& top, bool recurse, const StatusTest& is_wanted, const StatusSink& meets_file) {
  std::vector<std::string> pending{strip_trailing_slashes(top)};
  struct stat status;
  if (lstat(pending[0].c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  if (is_wanted(status)) return true;
  // Inode numbers repeat across file systems, so the device belongs to the key. A folder is queued
  // only when its pair is new, which ends the walk even if a mount makes a loop.
  std::set<std::pair<dev_t, ino_t>> met{{status.st_dev, status.st_ino}};  // a bind mount can lead back up
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    for (auto& [path, subfolder] : read_subfolders(folder, meets_file)) {
      // Every subfolder is put to the test, also without `recurse` and also when it was met
      // before; only the queueing depends on those two.
      if (is_wanted(subfolder)) return true;
      if (recurse && met.insert({subfolder.st_dev, subfolder.st_ino}).second) pending.push_back(std::move(path));
    }
  }
  return false;
}

}  // namespace

bool find_folder(const std::string& top, const StatusTest& is_wanted) { return walk_folders(top, true, is_wanted, {}); }

FileIdentities files_below(const std::string& top, bool recurse) {
  FileIdentities files;
  const auto nothing_wanted = [](const struct stat&) { return false; };
  walk_folders(top, recurse, nothing_wanted, [&](const struct stat& file) { files.add(file); });
  return files;
}

bool share_a_folder(const std::vector<const FoldersMet*>& walks) {
  for (size_t i = 0; i < walks.size(); ++i) {
    // Sharing works both ways, so each pair is compared once: of three walks 0-1, 0-2 and 1-2. The
    // search below pruned paths is one-sided and therefore takes in all the other walks.
    for (size_t j = i + 1; j < walks.size(); ++j) {
      if (walks[i]->entered.shares_any(walks[j]->entered)) return true;
    }
    const auto is_entered_elsewhere = [&](const struct stat& folder) {
      for (size_t j = 0; j < walks.size(); ++j) {
        if (j != i && walks[j]->entered.contains(folder)) return true;
      }
      return false;
    };
    for (const std::string& path : walks[i]->pruned_paths) {
      if (find_folder(path, is_entered_elsewhere)) return true;
    }
  }
  return false;
}

void TreeWalker::walk(const std::string& top) const {
  const std::string path = strip_trailing_slashes(top);
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    // An argument that does not exist is printed even under g_ignore and counted apart from the
    // failed paths, because status() lets g_ignore waive those but not a missing argument.
    if (!has_vanished()) return record_failure(*this, path);
    print_errno(path);
    failures.add_missing_argument();
  } else if (S_ISREG(status.st_mode)) {
    visit(path, file_info_of(status));
  } else if (S_ISDIR(status.st_mode)) {
    if (meets_folder) meets_folder(status);
    visit(add_trailing_slash(path), file_info_of(status));
    if (enters_top) visit_contents(*this, add_trailing_slash(path));
  } else if (S_ISLNK(status.st_mode)) {
    // A link that was named is not followed, and must not pass for a file or folder that was seen empty.
    if (!g_ignore) {
      const auto lock = lock_console();
      print_name(path, stderr);
      print_raw(": symbolic link not followed\n", stderr);
    }
    failures.add_failed_path(path);
  }
}
