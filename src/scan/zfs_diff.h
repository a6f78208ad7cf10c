#pragma once

// Finding changed files by asking ZFS instead of walking folders.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/process.h"

// Where a dataset is taken to be mounted, and where one of its snapshots then shows. Both end with '/'.
std::string dataset_folder(std::string_view dataset);
std::string snapshot_folder(std::string_view dataset, std::string_view snapshot);
// Whether `zfs` lists a snapshot of this full name. False also when it cannot tell. The listing stops with an
// interrupted run, unless its answer is what the run's housekeeping reports.
bool has_snapshot(const std::string& full_name, OnInterrupt on_interrupt = OnInterrupt::kStop);

// Absolute paths, spelled as on disk.
struct ZfsChanges {
  // New and modified files and folders, and the new names of renamed ones. A folder whose own entry is to be stored
  // ends with '/'; what changed inside it is named too. A renamed one does not, for nothing below it is named.
  std::vector<std::string> to_add;
  std::vector<std::string> to_delete;  // removed files and folders, and the old names of renamed ones
};

// Reads a file of `zfs diff -F` output; a missing one gives a warning and no changes.
// Throws std::runtime_error when it cannot be read.
ZfsChanges parse_zfs_diff(const std::string& diff_file);

// ZFS writes an awkward byte as a backslash and octal digits: three, or in OpenZFS four, of which the first is 0.
std::string decode_octal_escapes(std::string_view text);
