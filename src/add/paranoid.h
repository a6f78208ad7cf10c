#pragma once

#include <cstddef>
#include <deque>

#include "add/entry.h"

namespace add {

// -paranoid: hashes every file whose archived copy has a hash, and forces in those that no longer match it.
void hashselect(std::deque<Entry>& entries, size_t threads);

// Dates have whole seconds, so a file that changed in the second in which an add read it keeps the date that the add
// stored. Hashes, without a word, the unchanged-looking files whose stored date is not earlier than the start of the
// add that stored them, and forces in those that no longer match; those without a stored hash are forced in.
void recheck_recent_files(std::deque<Entry>& entries, const ArchiveIndex& index, size_t threads);

}  // namespace add
