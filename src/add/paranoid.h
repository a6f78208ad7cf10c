#pragma once

#include <cstddef>
#include <deque>

#include "add/entry.h"

namespace add {

// -paranoid: hashes every file whose archived copy has a hash, and forces in those that no longer match it.
void hashselect(std::deque<Entry>& entries, size_t threads);

}  // namespace add
