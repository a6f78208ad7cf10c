#pragma once

#include <string>

#include "extract/plan.h"

namespace extract {

// The end of t -paranoid: hashes the files that were just extracted, deletes those that match their stored hash, and
// then the target if that leaves it empty. True when every file that has a hash matched and is gone.
[[nodiscard]] bool check_and_delete(const Plan& plan, uint32_t all, size_t threads);

}  // namespace extract
