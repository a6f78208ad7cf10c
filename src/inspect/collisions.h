#pragma once

// Deduplication trusts SHA-1. Where two different fragments share one, files that differ end up with the same fragment
// ids, and only their CRC-32s give them away.

#include <cstddef>
#include <cstdint>

#include "archive/index.h"

namespace inspect {

// Reports the records whose stored CRC-32 differs from that of an earlier one with the same fragments.
size_t count_stored_collisions(const DTMap& table);
// The records with data but without a CRC-32 that the detector can take, which it therefore cannot judge.
int64_t count_files_without_crc32(const DTMap& table);

}  // namespace inspect
