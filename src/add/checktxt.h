#pragma once

#include <string>

#include "add/destination.h"

namespace add {

// Records a strong hash of the file just written: in the checktxt file, unless its name is empty, and in the hash list
// of a backup. Throws Stopped.
void record_output_hash(const Destination& destination, const std::string& checktxt);

}  // namespace add
