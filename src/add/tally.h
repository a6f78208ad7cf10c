#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/run_end.h"

namespace add {

// The figures of one add.
struct Tally {
  int64_t bytes_expected = 0;  // the scanned size of the files to store, less those that failed
  int64_t bytes_done = 0;
  int64_t bytes_new = 0;  // after deduplication

  // Of the files that were read
  int64_t new_files = 0;
  int64_t updated_files = 0;
  int64_t resized_files = 0;  // their size changed while add ran

  // Of the records written
  int64_t files_added = 0;
  int64_t files_removed = 0;

  int error_count = 0;               // damaged journal blocks, and files that could not be opened
  int64_t unsteady_files = 0;        // no longer the scanned files, or changed while read: a warning however many
  bool is_faulty = false;            // some content could not be read
  bool has_wrong_fragments = false;  // some file would restore with other bytes than it has

  int status() const {
    if (is_faulty) return kStatusError;
    return std::max(std::min(error_count, kStatusError), unsteady_files > 0 ? kStatusWarning : kStatusOk);
  }
};

}  // namespace add
