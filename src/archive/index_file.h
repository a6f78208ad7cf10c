#pragma once

// An index file is an archive without its d blocks: every c block in it announces no data.

#include <cstdint>

#include "archive/index.h"
#include "archive/input_archive.h"
#include "archive/output_archive.h"

// Appends the archive's version, which ends at `end`, to an index file. Leaves `in` at `end`, or throws.
void copy_version_to_index(InputArchive& in, const Version& version, int64_t end, OutputArchive& index_file);
