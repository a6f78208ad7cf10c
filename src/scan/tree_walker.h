#pragma once

#include <functional>
#include <string>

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

  void walk(const std::string& top) const;
};
