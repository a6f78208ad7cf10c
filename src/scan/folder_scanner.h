#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/index.h"
#include "foundation/filesystem.h"
#include "foundation/selection.h"
#include "scan/scan_failures.h"

// Walks files and folders into a table, with a progress line. Only regular files and folders are stored; links are
// never followed. The selection and the table must outlive the scanner.
class FolderScanner {
 public:
  enum class Filter {
    kSelected,  // stores only what is_file_selected accepts
    kPruneOnly  // still skips what the selection prunes, and dates outside -datefrom and -dateto
  };

  FolderScanner(const FileSelection& selection, DTMap& table, Filter filter = Filter::kSelected);

  // Stores the path itself and, for a folder, its entries: at every depth, or only the immediate ones.
  void scan_folder(const std::string& path, bool recurse = true);
  // Stores the path alone, a folder without its entries.
  void scan_entry(const std::string& path);

  int64_t scanned_byte_total() const { return scanned_byte_total_; }
  const ScanFailures& failures() const { return failures_; }

 private:
  void walk(const std::string& path, bool recurse, bool enters_top);
  void add_scanned_file(const std::string& name, const FileInfo& info, int64_t creation_date);
  bool accepts(const std::string& name, const FileInfo& info) const;
  void print_scan_progress();

  const FileSelection& selection_;
  DTMap& table_;
  const Filter filter_;
  int shown_second_ = -1;
  int64_t scanned_file_count_ = 0;
  int64_t scanned_byte_total_ = 0;
  ScanFailures failures_;
};

struct FolderSize {
  int64_t bytes = 0;
  int64_t files = 0;
  int64_t folders = 0;  // the folder itself included
  int64_t long_names = 0;
  bool incomplete = false;  // part of it could not be scanned, so it may hold more

  bool found_anything() const { return files != 0 || folders != 0; }
};
// Before deleting anything on the strength of this, pass FileSelection::everything() and look at `incomplete`.
FolderSize getfoldersize(const FileSelection& selection, const std::string& folder);

// The sorted names of the immediate sub-folders that pass -not and -only; nothing, after a message, on failure.
std::optional<std::vector<std::string>> list_subfolders(const FileSelection& selection, const std::string& folder);
