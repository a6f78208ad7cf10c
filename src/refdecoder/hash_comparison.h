#pragma once

#include <cstdint>

#include "refdecoder/hash_rebuild.h"

namespace refdecoder {

// Counts of files.
struct HashComparison {
  int64_t total = 0;
  int64_t good = 0;           // the stored hash equals the rebuilt one
  int64_t sure = 0;           // the hash of the file on disk does
  int64_t errors = 0;         // one of them does not
  int64_t cannot_verify = 0;  // there is no hash from the disk
  int64_t not_found = 0;      // because there is no file
  int64_t without_hash = 0;   // stored without one, as -715 and -nochecksum store files
};

// The third stage of the paranoid test: holds each rebuilt hash against the stored one and, if asked, against the file
// of the stored name on disk. A file that was stored without a hash is only counted.
HashComparison compare_hashes(const RebuiltHashes& rebuilt, bool against_disk);

}  // namespace refdecoder
