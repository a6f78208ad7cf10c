#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/archiver.h"
#include "filetools/hashlists/list_formats.h"

namespace hashlists {

// What came of looking up the files of a list, on disk or in an archive.
struct Findings {
  std::vector<std::string> missing;
  int64_t bytes = 0;  // of the files that were compared
  int64_t mismatches = 0;
  int64_t untested = 0;  // found, but without a digest to compare: not verified
  int least_status = kStatusOk;
};

// `versum -to ARCHIVE`: compares the listed digests with those that the archive stores, and prints each mismatch.
// Nothing, after a message, when there is no such archive.
std::optional<Findings> check_hash_list_against_archive(const Archiver& archiver, const std::vector<ListedFile>& rows);

}  // namespace hashlists
