#pragma once

#include <string>
#include <vector>

#include "cli/archiver.h"

namespace extract {

// Throws `not_found` when the journal read holds no version, or says so when -until came before the first one.
void require_versions(const JournalSummary& summary, const char* not_found = "archive not found");

// Reads the archive's journal for a command that is going to decompress its blocks.
// Throws `not_found` when there is nothing to read, and the block table's fault when it has one.
JournalSummary load_index(Archiver& archiver, ReadStyle style = {}, const char* not_found = "archive not found");

// The journal that load_index_excluding read, and the -not patterns that left out no living record.
struct ExcludingLoad {
  JournalSummary journal;
  std::vector<std::string> unmatched_exclusions;
};

// As load_index, but what -not names is left out after the reading, so that a pattern that leaves out nothing is seen.
ExcludingLoad load_index_excluding(Archiver& archiver, ReadStyle style = {},
                                   const char* not_found = "archive not found");

}  // namespace extract
