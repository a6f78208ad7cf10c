#pragma once

// The tables of an index, field by field, for debugging.

#include "archive/index.h"

namespace inspect {

void dump_dt(const DTMap& table);
void dump_ht(const ArchiveIndex& index);
// `file`, when given, is about to be read from all the blocks.
void dump_blocks(const ArchiveIndex& index, const DTMap::value_type* file = nullptr);

}  // namespace inspect
