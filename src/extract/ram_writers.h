#pragma once

#include <cstddef>

#include "extract/disk_sink.h"
#include "extract/plan.h"
#include "extract/ram_sink.h"

namespace extract {

// The second half of a chunk of w -ramdisk: checks the complete files in memory (under -checksum), writes them unless
// `disk` is null, and releases the memory. False when a CRC-32 or a hash differs; such a file is still written.
[[nodiscard]] bool write_chunk_from_ram(Plan& chunk, RamSink& ram, DiskSink* disk, size_t threads);

}  // namespace extract
