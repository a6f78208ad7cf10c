#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/filesystem.h"
#include "scan/scan_failures.h"

// The walk that both scanners share. It visits regular files and folders in the order of their stored names, follows
// no link, keeps no folder open while it descends, and reports and records whatever it cannot see.
struct TreeWalker {
  // Whether to leave out a path and all below it. Not asked about the top, nor without `recurse`.
  std::function<bool(const std::string& path)> prunes;
  // The name of a folder ends with '/'.
  std::function<void(const std::string& name, const FileInfo& info)> visit;
  ScanFailures& failures;
  bool recurse = true;
  // False: the top alone is visited, even when it is a folder.
  bool enters_top = true;
  // When set, is told of the top, when it is a folder, and of every folder below it that the walk is about to enter.
  std::function<void(const struct stat& folder)> meets_folder;

  void walk(const std::string& top) const;
};

// Hands `is_wanted` the status of `top`, when it is a folder, and of every folder below it, at any depth and whatever a
// selection or a name rule would leave out, until it says yes; true then. Mounted folders are entered, links are not
// followed, files are not looked at, and a folder that cannot be read, or was met before, is not entered.
bool find_folder(const std::string& top, const std::function<bool(const struct stat& folder)>& is_wanted);

// The identities of the regular files in `top` and, with `recurse`, at any depth below it, whatever a selection or a
// name rule would leave out. Mounted folders are entered as find_folder enters them.
FileIdentities files_below(const std::string& top, bool recurse);

// The folders that one walk met: every one that it went into, the top too, whether the selection took it or not, and
// the paths that it left out by their names, with all below them.
struct FoldersMet {
  FileIdentities entered;
  std::optional<FileStamp> top;  // the top folder as the walk found it
  std::vector<std::string> pruned_paths;
};

// Whether two of the walks met one folder, at any depth, as a bind mount can make them whatever the names say. One walk
// may meet a folder twice. Below the pruned paths it looks only for the folders that another walk entered: what two
// walks both left out is changed through neither.
[[nodiscard]] bool share_a_folder(const std::vector<const FoldersMet*>& walks);
