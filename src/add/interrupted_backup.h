#pragma once

#include "add/destination.h"
#include "archive/index.h"

namespace add {

// A backup commits its part, then extends its index file, then its hash list. When the last run ended after the first
// step, this does the others, or the backup could never pass its test again. `index` has been read from the parts.
void finish_interrupted_backup(const ArchiveIndex& index, Destination& destination);

}  // namespace add
