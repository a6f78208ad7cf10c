#pragma once

// An index file is an archive without its d blocks: every c block in it announces no data.

#include <cstdint>
#include <vector>

#include "archive/index.h"
#include "archive/input_archive.h"
#include "archive/output_archive.h"

// Appends the archive's version, which ends at `end`, to an index file. Leaves `in` at `end`, or throws.
void copy_version_to_index(InputArchive& in, const Version& version, int64_t end, OutputArchive& index_file);
// Writes every version of the archive, whose journal ends at `end`, to an index file, from the start of `in`.
// `versions` is the version table of its index, with its empty first row.
void copy_journal_to_index(InputArchive& in, const std::vector<Version>& versions, int64_t end,
                           OutputArchive& index_file);
