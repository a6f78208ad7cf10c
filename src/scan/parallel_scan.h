#pragma once

// The scan of the folder tools: one table for each argument, several at once under -ssd. Its rules differ from
// FolderScanner's: ".zfs" and ":$DATA" names are skipped by default, the size bounds apply to folders too, and there
// is no date window.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/index.h"
#include "foundation/filesystem.h"
#include "foundation/selection.h"
#include "scan/scan_failures.h"
#include "scan/tree_walker.h"

struct ScanRequest {
  bool recurse = true;
  bool hash = false;  // fills `hexhash` with chosen_hash_type; a file that cannot be read is a failed path
  const FileSelection* filter = nullptr;
  bool notes_folders = false;  // fills `folders_met`
};

// Far lighter than a DT in its map: a comparison holds every entry of several trees at once.
struct ScannedEntry {
  std::string name;
  FileInfo info;
  std::string hexhash;
};

struct ScannedFolder {
  std::vector<ScannedEntry> table;  // in name order
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t milliseconds = 0;
  ScanFailures failures;
  FoldersMet folders_met;
};

struct FolderScan {
  std::vector<ScannedFolder> folders;  // in the order of the arguments
  int64_t milliseconds = 0;

  // The worst ScanFailures::status of the folders.
  int status() const;
  // The first two trees, by their indexes, in which a folder lies, however deep, as share_a_folder finds it. Needs
  // `notes_folders`.
  std::optional<std::pair<size_t, size_t>> overlapping_folders() const;
};

FolderScan scan_folders(const std::vector<std::string>& paths, const ScanRequest& request);

// One path into a table, without the heading lines.
[[nodiscard]] ScanFailures myscandir(DTMap& table, const std::string& path, const ScanRequest& request);
