#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/index.h"

struct FileComparison {
  bool equal = false;
  uint32_t crc32 = 0;   // of the bytes read, which end with the first fragment that differs
  std::string hexhash;  // of an equal file, when a hash type is named and -checksum, -verify or -paranoid is on
  int64_t bytes_read = 0;
};

// Whether `path` holds what the entry describes: a regular file (not a link to one) whose fragments have the stored
// SHA-1s; anything, for a folder; nothing, for a deleted entry. A file that cannot be read differs. Thread-safe.
FileComparison compare_file_to_entry(const ArchiveIndex& index, std::string_view stored_name, const DT& entry,
                                     const std::string& path, std::string_view hash_type = {});

// Whether the size and the SHA-1 of each of the entry's fragments are known.
bool has_usable_fragments(const ArchiveIndex& index, const DT& entry);
