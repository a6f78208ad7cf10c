#pragma once

// CRC-32 (IEEE 802.3) and CRC-32C (Castagnoli). The CRC of no bytes is 0, which is where a running value starts.

#include <cstddef>
#include <cstdint>

#include "engine/cpu_features.h"

// The CRC of the earlier input, whose CRC is `previous`, followed by these bytes.
uint32_t crc32_update(const void* bytes, size_t count, uint32_t previous = 0,
                      engine::CodePath path = engine::CodePath::kFastest);
uint32_t crc32c_update(uint32_t previous, const void* bytes, size_t count,
                       engine::CodePath path = engine::CodePath::kFastest);

// The CRC-32 of two pieces in a row, from that of each and the length of the second.
uint32_t crc32_combine(uint32_t crc1, uint32_t crc2, uint64_t len2);
// The CRC-32 of that many zero bytes. Like crc32_combine, it takes time only for the set bits of the length.
uint32_t crc32_of_zeros(uint64_t count);
