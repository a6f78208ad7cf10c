#pragma once

#include <string>

#include "add/destination.h"

namespace add {

// Records a strong hash of the file just written: in the checktxt file, unless its name is empty, and in the hash list
// of a backup. Throws Stopped.
void record_output_hash(const Destination& destination, const std::string& checktxt);

// For a backup that has parts: whether its hash list lacks the line of the last one, and writing that line.
[[nodiscard]] bool is_last_part_unlisted(const Destination& destination);
void list_last_part(const Destination& destination);

}  // namespace add
