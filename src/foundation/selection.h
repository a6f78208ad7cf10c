#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// A list of `ispath` patterns. Testing a name costs time only for the patterns with wildcards.
class PatternSet {
 public:
  PatternSet() = default;
  explicit PatternSet(std::vector<std::string> patterns);

  bool empty() const { return patterns_.empty(); }
  bool matches(std::string_view name) const;
  // The same, with a numbered line for each pattern tried under -debug3.
  bool matches_traced(const std::string& name, const char* trace) const;
  // Tries the patterns in order, with those lines. Null when none matches.
  const std::string* first_match(const std::string& name, const char* trace) const;

 private:
  struct ViewHash : std::hash<std::string_view> {
    using is_transparent = void;
  };

  std::vector<std::string> patterns_;
  std::vector<std::string> wildcards_;
  std::unordered_set<std::string, ViewHash, std::equal_to<>> literals_;
};

// Decides which names take part, for the scanners and the journal reader alike: by the file arguments, -only and -not
// that it was built from, and by the exclusion switches and size bounds in force when it is asked. Thread-safe.
class FileSelection {
 public:
  // Without patterns only the switches exclude names.
  FileSelection() = default;
  FileSelection(std::vector<std::string> files, std::vector<std::string> only_list, std::vector<std::string> not_list);
  // Selects every name whatever the switches say, and makes the scanners skip nothing.
  static FileSelection everything();

  bool selects_everything() const { return everything_; }
  // Whether -not patterns may keep a scan out of folders.
  bool has_exclusions() const { return !not_.empty(); }

  // The size bounds apply only to a size above 0.
  bool is_file_selected(const std::string& name, int64_t size) const;
  // The test of -not and -only alone.
  bool is_name_selected(const std::string& name) const;
  // Whether a scan leaves out this path and all below it.
  bool prunes(const std::string& path) const;

 private:
  PatternSet files_;
  PatternSet only_;
  PatternSet not_;
  bool everything_ = false;
};

// From -minsize to -maxsize, both included.
bool is_within_size_bounds(int64_t size);
// From -datefrom to -dateto, both included.
bool is_within_date_bounds(int64_t date);

bool is_mac_metadata(const std::string& path);

// Whether the path lies in the folder through which ZFS shows snapshots: a component named ".zfs" ("pool.zfs" is
// no such component).
bool is_in_snapshot_folder(std::string_view path);
