#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/attr_extension.h"
#include "archive/file_comparison.h"
#include "archive/index.h"
#include "foundation/console.h"

namespace inspect {

// One name as the archive and the disk have it. Either side may be missing.
struct Counterparts {
  const DTMap::value_type* archived = nullptr;
  const DTMap::value_type* on_disk = nullptr;
};

// Compares files with their records, and reports each difference under a mark:
// '-' only in the archive, '+' only on disk, '#' a record and '!' the file that does not match it.
class FolderComparison {
 public:
  // It stops after more than `limit` differences, unless that is 0. `disk_bytes` is for the progress line.
  // The names of the index have the versioned prefixes of -all `all`.
  FolderComparison(const ArchiveIndex& index, uint32_t all, uint32_t limit, int64_t disk_bytes)
      : index_(index), all_(all), limit_(limit), disk_bytes_(disk_bytes) {}

  // Returns 0 when all is the same, 2 when bytes differ, and 1 for any other difference.
  int run(std::span<const Counterparts> pairs);

 private:
  void compare(const Counterparts& pair);
  bool matches(const DTMap::value_type& archived, const std::string& path);
  bool matches_stored_hash(const std::string& path, int64_t size, const DecodedExtension& stored,
                           const FileComparison& found);
  bool matches_stored_crc(const std::string& path, const DecodedExtension& stored, const FileComparison& found);
  void count_same(const std::string& name);
  void report_row(char mark, const DTMap::value_type& item);

  int64_t differences() const { return different_ + external_files_ + external_folders_ + internal_; }
  void show_progress(size_t percent);
  void print_matches() const;
  int print_differences() const;

  const ArchiveIndex& index_;
  const uint32_t all_;
  const uint32_t limit_;
  const int64_t disk_bytes_;
  size_t shown_percent_ = SIZE_MAX;
  NamingText report_;

  int64_t same_ = 0;
  int64_t same_files_ = 0;
  int64_t same_folders_ = 0;
  int64_t very_same_ = 0;  // the stored hash matches too
  int64_t different_ = 0;
  int64_t external_files_ = 0;
  int64_t external_folders_ = 0;
  int64_t internal_ = 0;

  int64_t read_bytes_ = 0;
  int64_t expected_bytes_ = 0;
  int64_t verified_bytes_ = 0;  // of the files whose hash was computed
  int64_t different_bytes_ = 0;
};

}  // namespace inspect
