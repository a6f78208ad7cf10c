#pragma once

#include "archive/input_archive.h"
#include "extract/disk_sink.h"
#include "extract/plan.h"

namespace extract {

// Decompresses the plan's files of the streaming format, one after another: their sizes are unknown until then, so
// the workers cannot place them. Without a `disk` they are only checked.
void extract_streamed_files(Plan& plan, const InputArchive& archive, DiskSink* disk);

}  // namespace extract
