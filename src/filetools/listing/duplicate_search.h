#pragma once

#include <cstdint>

#include "filetools/listing/dir_entry.h"
#include "scan/scan_failures.h"

namespace listing {

struct DuplicateSearch {
  // The files that were hashed, by size, then falling hash, then name: duplicates are neighbours.
  DirEntries files;
  ScanFailures unreadable;
  int64_t hashed_files = 0;
  int64_t hashed_bytes = 0;
  int64_t milliseconds = 0;
};

// Hashes, with the chosen hash type, only those files that share their size with another.
DuplicateSearch search_duplicates(DirEntries files);

// For two files of a DuplicateSearch.
inline bool are_duplicates(const DirEntry& a, const DirEntry& b) { return a.size == b.size && a.hash == b.hash; }

}  // namespace listing
