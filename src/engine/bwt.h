#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/transform_encoder.h"

namespace engine {

// The Burrows-Wheeler transform of a block of n bytes has n + 5:
//
//   1   the block's last byte (255 if it has none)
//   n   the byte in front of each suffix, in their sorted order; for the whole block a placeholder, 255
//   4   the index of that placeholder in this output, little-endian (0 for an empty block)
//
// The block must outlive the encoder. Throws "Out of memory".
std::unique_ptr<TransformEncoder> make_bwt_encoder(std::span<const uint8_t> block);

}  // namespace engine
