#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "refdecoder/reader.h"

namespace refdecoder {

enum class ComponentType : uint8_t { kConst = 1, kCm, kIcm, kMatch, kAvg, kMix2, kMix, kIsse, kSse };

struct ComponentDescription {
  ComponentType type;
  std::array<uint8_t, 5> parameters{};
};

// A machine has 2^h_bits words of H and 2^m_bits bytes of M.
struct MemorySize {
  uint8_t h_bits = 0;
  uint8_t m_bits = 0;
};

// In the stream: the size of the rest (two bytes, low first), the memory sizes of the context program (HCOMP) and of
// the post-processor (PCOMP), the number of components, their descriptions (COMP), 0, the context program, 0.
struct BlockHeader {
  size_t size = 0;  // after the two bytes that give it
  MemorySize hcomp_memory;
  MemorySize pcomp_memory;
  std::vector<ComponentDescription> components;  // none: the block's data is stored, not modelled
  std::vector<uint8_t> hcomp;
};

// Checks the layout only; the components' parameters are checked when the model is built.
BlockHeader read_header(RefReader& input);

// About how many bytes a decoder needs for the block: both machines' memories, the header, and the components' tables.
// Readers refuse an index block (c, h or i) that needs more than kMaxIndexBlockMemory, whether or not its programs
// would use what it asks for.
double memory_needed(const BlockHeader& header);
constexpr double kMaxIndexBlockMemory = 1.5e9;

}  // namespace refdecoder
