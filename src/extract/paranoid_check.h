#pragma once

#include "extract/plan.h"

namespace extract {

// The end of t -paranoid: hashes the files that were just extracted, and deletes those that match their stored hash.
// True when every file that has a hash matched and is gone.
[[nodiscard]] bool check_and_delete(const Plan& plan, uint32_t all, size_t threads);

}  // namespace extract
