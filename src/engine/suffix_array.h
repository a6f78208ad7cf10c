#pragma once

#include <cstdint>
#include <span>

#include "engine/array.h"

namespace engine {

// Fills `suffixes` with the starting positions of the block's suffixes, in lexicographic order. Throws "Out of memory".
void build_suffix_array(std::span<const uint8_t> block, Array<uint32_t>& suffixes);

}  // namespace engine
