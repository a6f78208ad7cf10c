#pragma once

#include <string>

#include "extract/plan.h"

namespace extract {

// The verify stage of w: reads back the files that a chunk has just written. Under -paranoid it then deletes those
// that match, and `chunk_folder` with them. Returns 0 when all is well.
int verify_extracted_files(const Plan& chunk, const std::string& chunk_folder, size_t threads);

}  // namespace extract
