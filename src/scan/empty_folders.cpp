/*
 * Finds the folders under a top folder that hold no file at any depth, and deletes them or only
 * counts them. The candidates come from the names in a scanned table; each is then checked against
 * the disk and stamped, and only the stamped ones go on to deletion, children before parents. The
 * lists of names stay in name order throughout, which puts a folder before everything in it. The
 * backward loops, the chain count and the set differences all rely on that order.
 */
#include "scan/empty_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "options/options.h"
#include "scan/folder_scanner.h"

namespace {

using Names = std::vector<std::string>;

// What could not be scanned counts as a file.
Names find_empty_folders(const DTMap& table, const ScanFailures& failures) {
  std::unordered_set<std::string> occupied;
  // The climb stops at the first folder already in the set, because those above it went in at the
  // same time. For a/b/x it adds a/b/ and a/; for a/b/y it then stops at once.
  const auto occupy_folders_above = [&](const std::string& name) {
    std::string folder = extract_path(name);
    while (!folder.empty() && occupied.insert(folder).second) folder = extract_path(strip_trailing_slashes(folder));
  };
  // With the slash added, the climb starts at the failed path itself and not at its parent, so a
  // folder that could not be read is occupied too.
  for (const std::string& path : failures.failed_paths()) occupy_folders_above(add_trailing_slash(path));
  for (const auto& [name, record] : table) {
    if (!is_folder_name(name)) occupy_folders_above(name);
  }

  Names empty;
  for (const auto& [name, record] : table) {
    if (is_folder_name(name) && !occupied.contains(name)) empty.push_back(name);
  }
  return empty;
}

// The most of these folders that lie one inside the other.
size_t longest_chain(const Names& folders) {
  // Holds the folders that enclose the current one, outermost first. For a/, a/b/, a/b/c/, a/d/ it
  // grows to three, drops back to a/ and grows to two, so the result is 3. The views point into
  // `folders`, which must not change meanwhile.
  std::vector<std::string_view> chain;
  size_t longest = 0;
  for (const std::string& folder : folders) {
    while (!chain.empty() && !folder.starts_with(chain.back())) chain.pop_back();
    chain.push_back(folder);
    longest = std::max(longest, chain.size());
  }
  return longest;
}

void trace_candidates(const Names& candidates) {
  if (!g_debug3) return;
  print_separator('-');
  for (const std::string& name : candidates) print_naming({name}, "45264: TO BE DELETED <<%s>>\n", name.c_str());
  print_separator('-');
}

// The attribute counts only if the mask says that the kernel reports it for this file. When statx
// fails the answer is false, so a caller cannot tell that from an ordinary folder.
bool is_mount_root(const std::string& folder) {
  struct statx status;
  return statx(AT_FDCWD, strip_trailing_slashes(folder).c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
         (status.stx_attributes & status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0;
}

// What the scan cannot show, a link, a FIFO or a mount, keeps a folder in place, and so does a folder that another
// mount shows below the top: it belongs elsewhere. Deepest first, so that a folder whose sub-folders go is known to be
// emptied by them. The top itself is reached through the folder that holds it.
std::vector<JudgedEntry> find_removable(const ConfinedFolder& holder, const ConfinedFolder& top,
                                        const Names& candidates) {
  std::unordered_set<std::string> removable;
  std::vector<JudgedEntry> judged;
  for (auto folder = candidates.rbegin(); folder != candidates.rend(); ++folder) {
    const auto status = top.holds(*folder) ? top.status(*folder) : holder.status(*folder);
    // A folder that has no status, is a mount root or cannot be listed ends up without entries
    // here and is therefore kept.
    const auto entries = status && !is_mount_root(*folder) ? list_folder(*folder) : std::nullopt;
    // Each entry is looked up as if it were a folder. If a/ holds the removable a/b/ and a link
    // a/l, the name a/l/ is not in the set and a/ stays. A file that the date window left out of
    // the table keeps its folder in the same way. An empty listing passes.
    if (!entries || !std::ranges::all_of(
                        *entries, [&](const std::string& name) { return removable.contains(*folder + name + '/'); })) {
      // Staying out of the set also keeps the folders above, since their own listings will now
      // show an entry that is not removable.
      continue;
    }
    removable.insert(*folder);
    // The status was taken before the listing, so the stamp describes the folder as it was when
    // the check began.
    judged.push_back({*folder, FileStamp::of(*status)});
  }
  std::ranges::reverse(judged);
  return judged;
}

Names names_of(const std::vector<JudgedEntry>& entries) {
  Names names;
  for (const JudgedEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// In name order.
Names kept_folders(const Names& candidates, const Names& removed) {
  Names kept;
  // Both lists must be sorted by name, or set_difference gives a wrong result.
  std::ranges::set_difference(candidates, removed, std::back_inserter(kept));
  return kept;
}

void name_folders(const char* label, const Names& folders) {
  if (!g_verbose) return;
  for (const std::string& name : folders) print_naming({name}, "%s <<%s>>\n", label, name.c_str());
}

Names remove_candidates(const ConfinedFolder& top_folder, const std::vector<JudgedEntry>& removable,
                        const std::string& top) {
  const int64_t start_ms = now_ms();
  print_verbose("45291: Empty folders %12s ", format_thousands(std::ssize(removable)).c_str());
  const Names remaining = remove_folders(top_folder, removable);
  print_debug3("\n");
  print_debug3("67934: lastrun - newrun %zu %zu\n", removable.size(), remaining.size());

  // What was really removed is worked out by subtraction: the removable folders less those that
  // deletion left behind.
  const Names removed = kept_folders(names_of(removable), remaining);
  if (g_verbose) {
    print_naming({top}, " time %.2f sec, runs %04zu, highlanders %s <<%s>>\n", seconds_since(start_ms),
                 std::max<size_t>(longest_chain(removed), 1), format_thousands(std::ssize(remaining)).c_str(),
                 top.c_str());
  }
  for (const std::string& name : remaining) print_debug3("67951: Highlander <<%s>>\n", name.c_str());
  return removed;
}

}  // namespace

// A folder that cannot be deleted is noted and the loop goes on, so one failure does not stop the
// others from being tried.
Names remove_folders(const ConfinedFolder& top, const std::vector<JudgedEntry>& folders) {
  Names remaining;
  // Backwards, each folder comes after all that lie in it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (top.delete_entry(folder->name, folder->stamp, ConfinedFolder::Match::kSameFile) !=
        ConfinedFolder::Deletion::kDeleted) {
      remaining.push_back(folder->name);
    }
  }
  // The names were collected backwards; kept_folders needs them in name order again.
  std::ranges::reverse(remaining);
  return remaining;
}

int64_t removeemptydirs(const FileSelection& selection, const std::string& folder, bool kill) {
  if (folder.empty()) return 0;
  const std::string top = strip_trailing_slashes(folder);
  print_debug("45124: Scanning dir <<%s>>\n", top.c_str());
  // The folder that contains the top, so that the top can itself be checked and deleted as one of
  // its entries.
  const ConfinedFolder top_folder(containing_folder(top));
  DTMap table;
  // With kPruneOnly, files that the selection would not store still enter the table and mark their
  // folders as occupied.
  FolderScanner scanner(selection, table, FolderScanner::Filter::kPruneOnly);
  scanner.scan_folder(top);
  clear_progress_line();
  print_verbose("67843: Scanned files  (remove empty dir) %s\n", format_thousands(std::ssize(table)).c_str());

  const Names candidates = find_empty_folders(table, scanner.failures());
  trace_candidates(candidates);
  const std::vector<JudgedEntry> removable =
      find_removable(top_folder, ConfinedFolder(top, ConfinedFolder::Mounts::kStay), candidates);
  // At this point these are the candidates that failed the check against the disk. A dry run
  // reports just them as kept, while a real run replaces the list with one that also has the
  // failed deletions.
  Names kept = kept_folders(candidates, names_of(removable));
  if (removable.empty()) {
    if (g_verbose) print_naming({top}, "45291: zero candidates <<%s>>\n", top.c_str());
  } else if (!kill) {
    print_naming({top}, "45344: Empty folders        %12s on <<%s>>\n", format_thousands(std::ssize(removable)).c_str(),
                 top.c_str());
    name_folders("45345: Empty", names_of(removable));
    print_message("45347: dry run, exiting (no -kill)\n");
  } else {
    const Names removed = remove_candidates(top_folder, removable, top);
    name_folders("45348: Removed", removed);
    kept = kept_folders(candidates, removed);
  }
  name_folders("45349: Kept", kept);
  // With 5 candidates, 3 of them removable and 1 of those not deleted, the result is 3, or 4 after
  // an incomplete scan. A dry run of the same tree gives 2 or 3.
  return std::ssize(kept) + (scanner.failures().status() != kStatusOk ? 1 : 0);
}
