#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/executable_code.h"
#include "engine/model_header.h"

namespace engine {

// The working state of one component. What its tables hold:
//
//   CM, SSE  entries: counters, a probability in the upper 22 bits and a count in the lower 10
//   ICM      slots: a hash table of 16-byte slots, each a check byte and the bit histories of a nibble's 15 prefixes
//            entries: the probability of each bit history, scaled by 2^23
//   ISSE     slots: the same; entries: a weight and a bias for each bit history
//   MATCH    slots: the recent bytes, as a ring; entries: the last position of each context
//   MIX      entries: one set of weights for each context
//   MIX2     weights16: one weight for each context
//
// Weights are scaled by 2^16. MIX reads and rewrites up to 12 bytes behind its last weight.
struct PredictorComponent {
  uint32_t* entries;
  uint8_t* slots;
  uint16_t* weights16;
  uint8_t* slot;  // ICM, ISSE: the slot of this nibble
  uint32_t ctx;   // the index of what predicted this bit and is trained on it; MATCH: the bit's place in its byte

  // MATCH
  uint32_t position;
  uint32_t length;
  uint32_t offset;
  uint32_t expected_bit;
};

// Everything that a translated model reads and writes, apart from the components' tables and the constants.
struct PredictorState {
  static constexpr size_t kMaxComponents = 255;

  // The bits of this byte so far, behind a leading 1.
  uint32_t partial_byte = 1;
  // Bits 0 to 3: the same for this nibble. Bits 4 to 8: during the second nibble, the first one behind a leading 1.
  uint32_t nibble_state = 1;
  // Stretched probabilities, and room for a vector load that starts at the last of them.
  alignas(16) std::array<int32_t, kMaxComponents + 3> outputs{};
  std::array<uint32_t, kMaxComponents> contexts{};
  std::array<PredictorComponent, kMaxComponents> components{};
};

// The two entries of a translated model.
using PredictFunction = int(PredictorState* state);
using UpdateFunction = void(PredictorState* state, int bit);
inline constexpr size_t kUpdateEntry = 5;
inline constexpr size_t kPredictEntry = 10;

// Translates a component list that is not empty and whose arguments have been checked into straight-line SSE2 code.
ExecutableCode compile_to_x86(std::span<const ComponentRecord> components);

}  // namespace engine
