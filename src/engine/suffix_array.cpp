/*
 * Sorts the suffixes of a block with libdivsufsort, writing straight into the caller's array.
 */
#include "engine/suffix_array.h"

#include <divsufsort.h>

#include <limits>

#include "engine/error.h"

namespace engine {

void build_suffix_array(std::span<const uint8_t> block, Array<uint32_t>& suffixes) {
  // The library indexes with a signed type, so larger blocks cannot be expressed; positions below
  // that bound read the same as uint32_t.
  if (block.size() > std::numeric_limits<saidx_t>::max()) throw_engine_error("Out of memory");
  suffixes.resize(block.size());
  if (block.empty()) return;
  suffixes.prefer_huge_pages();
  if (divsufsort(block.data(), reinterpret_cast<saidx_t*>(suffixes.data()), static_cast<saidx_t>(block.size())) != 0) {
    throw_engine_error("Out of memory");
  }
}

}  // namespace engine
