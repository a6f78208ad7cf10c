#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

// The work budget of a ZPAQL machine, which ends a program that loops forever, or so long that the reader of a damaged
// block would seem to hang. docs/format.md states the rule for every decoder.
//
// A step is a taken jump whose target lies at or before the jump's own position: every loop within a run takes one.
// From init_machine on, a machine's steps may not exceed its allowance
//
//   kBaseSteps + kStepsPerByte * (runs + output + advance)
//
// where `runs` counts the runs begun, the current one included, `output` the bytes that the machine has put out to a
// Writer, and `advance` what such a machine may spend before it puts out anything: the bytes that its output is
// limited to, or the bytes of its M where those are fewer. A program that builds its whole block before it puts it
// out, as LZ77 followed by E8E9 does, holds the block in M and copies its matches there first. A block earns its steps
// by the bytes that it is given and those that it gives back, and its output is bounded by the size that its reader
// knows (kLargestBlockOutput when it knows none), so a program that loops or outputs forever ends too.
namespace work_budget {

inline constexpr uint64_t kBaseSteps = uint64_t{1} << 20;
inline constexpr uint64_t kStepsPerByte = 64;
// The format's bound on what a block decodes to.
inline constexpr uint64_t kLargestBlockOutput = UINT32_MAX;

constexpr uint64_t advance(uint64_t output_limit, int mbits) { return std::min(output_limit, uint64_t{1} << mbits); }

constexpr uint64_t allowance(uint64_t runs, uint64_t output, uint64_t advance) {
  return kBaseSteps + kStepsPerByte * (runs + output + advance);
}

}  // namespace work_budget

// What a machine has done since its initialisation.
struct MachineWork {
  uint64_t runs = 0;
  uint64_t output = 0;   // bytes that earned steps
  uint64_t advance = 0;  // steps, in bytes, granted before any output
  uint64_t steps = 0;
  uint64_t allowance = 0;  // for the runs and the output so far
};

}  // namespace engine
