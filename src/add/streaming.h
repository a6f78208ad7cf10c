#pragma once

#include "add/version_writer.h"
#include "archive/output_archive.h"

namespace add {

// Writes the files in the streaming format, without deduplication or journal, and closes the output. Each file is a
// row of blocks, of which the first carries its name, date and attributes.
void write_streaming_blocks(const VersionJob& job, OutputArchive& out);

}  // namespace add
