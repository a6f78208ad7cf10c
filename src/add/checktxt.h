#pragma once

#include <string>

#include "add/destination.h"

namespace add {

// Records a strong hash of the file just written: in the checktxt file, unless its name is empty, and in the hash list
// of a backup. Throws Stopped.
void record_output_hash(const Destination& destination, const std::string& checktxt);

// A backup that is interrupted while it hashes its committed part leaves that part without a line in the hash list.
// The next one makes up for it, or the backup could never pass its test again.
void list_interrupted_part(const Destination& destination);

}  // namespace add
