#pragma once

#include "cli/archiver.h"

namespace extract {

// Throws `not_found` when the journal read holds no version, or says so when -until came before the first one.
void require_versions(const JournalSummary& summary, const char* not_found = "archive not found");

// Reads the archive's journal for a command that is going to decompress its blocks.
// Throws `not_found` when there is nothing to read, and the block table's fault when it has one.
JournalSummary load_index(Archiver& archiver, ReadStyle style = {}, const char* not_found = "archive not found");

}  // namespace extract
