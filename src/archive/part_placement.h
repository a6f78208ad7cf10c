#pragma once

// Where each part of an encrypted multipart archive begins in its keystream.
//
// A writer encrypts every byte with the keystream at the byte's offset in the stream as it wrote it, so a part begins
// where the parts before it ended then. A part that was cut, emptied or removed since, or swapped with another or
// replaced, moves every part behind it in the stream as it is now, and decrypting those at their new offsets would
// yield garbage. But a part that begins a version begins with a block, whose first bytes are known: they tell the
// offset at which the part was written. A part that -chunk began inside a block has no such bytes; it is placed right
// behind the part before it, which holds the start of its version.

#include <cstdint>
#include <vector>

#include "archive/parts.h"
#include "engine/aes_ctr.h"

// How far from where a part would begin its true start is looked for, each way. Beyond that, a part that does not
// begin where the parts before it end is taken to begin there: its blocks then read as damage.
inline constexpr int64_t kPartSearchReach = int64_t{64} << 20;

struct PartPlaces {
  std::vector<int64_t> starts;   // the keystream offset of the first byte of each part; the first one's is 0
  std::vector<size_t> unplaced;  // the parts, by index, that begin with no block within reach
};
// Throws FileError.
PartPlaces place_encrypted_parts(const std::vector<FileEntry>& parts, const engine::AesCtr& aes);
