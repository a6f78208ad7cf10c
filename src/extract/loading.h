#pragma once

#include "cli/archiver.h"

namespace extract {

// Reads the archive's journal for a command that is going to decompress its blocks.
// Throws `not_found` when there is nothing to read, and the block table's fault when it has one.
JournalSummary load_index(Archiver& archiver, ReadStyle style = {}, const char* not_found = "archive not found");

}  // namespace extract
