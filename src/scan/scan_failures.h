#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

// What a scan could not see. A name that is missing from its table is known to be gone only when this does not
// cover it: nothing that is covered may be deleted, or recorded as deleted.
class ScanFailures {
 public:
  // A path that could not be examined, listed or hashed, or an argument that the scan does not enter.
  void add_failed_path(std::string_view path);
  void add_missing_argument() { missing_argument_ = true; }
  // A file that was read, and hashed, as it was being written to: its digest may be of bytes that never were the file.
  void add_unsteady_file() { ++unsteady_files_; }
  void merge(const ScanFailures& other);

  // Whether the name is a failed path or lies below one.
  bool covers(std::string_view name) const;
  // Without trailing slashes.
  const std::set<std::string, std::less<>>& failed_paths() const { return failed_paths_; }
  bool any() const { return missing_argument_ || !failed_paths_.empty(); }

  // The least status of the command: a warning after any failure or unsteady file, unless -ignore waives the failed
  // paths and files.
  int status() const;

 private:
  std::set<std::string, std::less<>> failed_paths_;
  bool missing_argument_ = false;
  int64_t unsteady_files_ = 0;
};
