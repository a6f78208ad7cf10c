#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "add/destination.h"
#include "add/entry.h"
#include "cli/archiver.h"
#include "foundation/file.h"
#include "foundation/filesystem.h"
#include "foundation/run_end.h"
#include "foundation/work_file.h"
#include "scan/scan_failures.h"

namespace add {

// What the next version holds: the outcome of scanning the arguments into the archiver's `edt`, and comparing that
// with its index. Both must stay as they are while the plan lives.
class Plan {
 public:
  struct Counts {
    int64_t bytes_to_read = 0;
    int64_t scanned_bytes = 0;
    int64_t folders = 0;
    int64_t ads_names = 0;
    int64_t long_names = 0;
    int64_t office_files = 0;
    int64_t office_bytes = 0;
  };

  Plan(Archiver& archiver, const Destination& destination);
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  // Files that -only or -not picked out of a folder stand for the folder, whose own entry they may leave out.
  bool has_nothing_to_do() const {
    return vf_.empty() && removed_.empty() && counts_.folders == 0 && !(walked_folder_ && !entries_.empty());
  }
  // Whether -find names no whole components of anything scanned, which would then be stored under its own name.
  bool misses_find() const;
  // Appends the listing of -fast, which names the files to read.
  const Entry& add_fast_listing();

  // All that was found, by path, then what add made up.
  std::deque<Entry>& entries() { return entries_; }
  // Those whose content is to be stored, in reading order.
  const std::vector<Entry*>& vf() const { return vf_; }
  // The stored names that are gone from the disk.
  const std::vector<const std::string*>& removed() const { return removed_; }
  const Counts& counts() const { return counts_; }
  // The least status of the add, for the files that the version will lack.
  int status() const { return has_name_clash_ ? kStatusError : failures_.status(); }

 private:
  void scan();
  void enter_standard_input();
  void enter_scanned_files(const Destination& destination);
  void keep_one_entry_per_name();
  void enter_generated_list();
  Entry& enter_generated(const std::string& path, std::string_view stored_name, const FileInfo& info);
  void compare(Entry& entry);
  void find_removed();
  void find_gone();

  Archiver& archiver_;
  const NameMapping mapping_;
  ScanFailures failures_;
  std::optional<ConfinedFolders> scanned_folders_;  // the arguments, as opened before their scan
  bool has_name_clash_ = false;
  bool walked_folder_ = false;  // an argument was a folder
  DTMap generated_;
  std::optional<TemporaryFile> list_file_;  // of -filelist or -hashdeep
  std::string fast_listing_;
  std::deque<Entry> entries_;
  std::vector<Entry*> vf_;
  std::vector<const std::string*> removed_;
  Counts counts_;
};

}  // namespace add
