#pragma once

#include <cstddef>
#include <vector>

#include "add/entry.h"

namespace add {

// Sorts by -orderby, not at all under -nosort, and else so that similar files share a block: by extension, the
// largest first. The first `shown` entries are printed before and after.
void sort_for_reading(std::vector<Entry*>& vf, size_t shown);

}  // namespace add
