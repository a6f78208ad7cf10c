#include "scan/empty_folders.h"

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
  const auto occupy_folders_above = [&](const std::string& name) {
    std::string folder = extract_path(name);
    while (!folder.empty() && occupied.insert(folder).second) folder = extract_path(strip_trailing_slashes(folder));
  };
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
  for (const std::string& name : candidates) print_message("45264: TO BE DELETED <<%s>>\n", name.c_str());
  print_separator('-');
}

bool remove_candidates(const Names& candidates, const std::string& top) {
  const int64_t start_ms = now_ms();
  print_verbose("45291: Empty folders %12s ", format_thousands(std::ssize(candidates)).c_str());
  const Names remaining = remove_folders(candidates);
  print_debug3("\n");
  print_debug3("67934: lastrun - newrun %zu %zu\n", candidates.size(), remaining.size());

  Names removed;
  std::ranges::set_difference(candidates, remaining, std::back_inserter(removed));
  print_verbose(" time %.2f sec, runs %04zu, highlanders %s <<%s>>\n", seconds_since(start_ms),
                std::max<size_t>(longest_chain(removed), 1), format_thousands(std::ssize(remaining)).c_str(),
                top.c_str());
  for (const std::string& name : remaining) print_debug3("67951: Highlander <<%s>>\n", name.c_str());
  return remaining.empty();
}

}  // namespace

Names remove_folders(const Names& folders) {
  Names remaining;
  // Backwards, each folder comes after all that lie in it.
  std::copy_if(folders.rbegin(), folders.rend(), std::back_inserter(remaining),
               [](const std::string& folder) { return rmdir(folder.c_str()) != 0; });
  std::ranges::reverse(remaining);
  return remaining;
}

bool removeemptydirs(const FileSelection& selection, const std::string& folder, bool kill) {
  if (folder.empty()) return false;
  const std::string top = strip_trailing_slashes(folder);
  print_debug("45124: Scanning dir <<%s>>\n", top.c_str());
  DTMap table;
  FolderScanner scanner(selection, table, FolderScanner::Filter::kPruneOnly);
  scanner.scan_folder(top);
  clear_progress_line();
  print_verbose("67843: Scanned files  (remove empty dir) %s\n", format_thousands(std::ssize(table)).c_str());

  const Names candidates = find_empty_folders(table, scanner.failures());
  trace_candidates(candidates);
  if (candidates.empty()) {
    print_verbose("45291: zero candidates <<%s>>\n", top.c_str());
  } else if (!kill) {
    print_message("45344: Empty folders        %12s on <<%s>>\n", format_thousands(std::ssize(candidates)).c_str(),
                  top.c_str());
    print_message("45347: dry run, exiting (no -kill)\n");
  } else if (!remove_candidates(candidates, top)) {
    return true;
  }
  return scanner.failures().status() != kStatusOk;
}
