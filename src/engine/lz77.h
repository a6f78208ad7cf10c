#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "engine/cpu_features.h"
#include "engine/method.h"
#include "engine/transform_encoder.h"

namespace engine {

// A greedy LZ77 parse of the block, with the match finder and in the codes (lz_codes.h) that the arguments select.
// The block must outlive the encoder. Throws "Out of memory".
std::unique_ptr<TransformEncoder> make_lz77_encoder(std::span<const uint8_t> block, const MethodArguments& arguments,
                                                    CodePath path = CodePath::kFastest);

}  // namespace engine
