#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

// The work budget of a ZPAQL machine, which ends a program that loops forever, or so long that the reader of a damaged
// block would seem to hang. docs/format.md states the rule for every decoder.
//
// From init_machine on, a machine charges its budget for the positions that its runs pass, which bounds the
// instructions that they run: between two checks a run only moves forward. It checks at each jump to the jump's own
// position or before it, as every loop within a run takes, and there charges the positions from the jump's target to
// the jump; and at each halt, where it charges the positions from the program's start to the halt. At each check the
// charges so far may not exceed its allowance
//
//   kBaseInstructions + kInstructionsPerByte * (runs + output + advance) +
//   (kInstructionsPerComponent * components + length) * runs
//
// where `runs` counts the runs begun, the current one included, `output` the bytes that the machine has put out to a
// Writer, and `advance` what such a machine may spend before it puts out anything: the bytes that its output is
// limited to, or the bytes of its M where those are fewer. A program that builds its whole block before it puts it
// out, as LZ77 followed by E8E9 does, holds the block in M and copies its matches there first. A context program
// computes a context for each of its model's `components` in every run; a post-processor has none. Each run also earns
// the `length` of the program, its bytes: a run that goes straight to its halt passes no more positions, however long
// the program, so a program that computes each byte without looping back is never stopped, while one that loops over
// itself ends after a few rounds in each run. A block earns its instructions by the bytes that it is given and those
// that it gives back, and both are bounded by the size that its reader knows (kLargestBlockOutput when it knows none),
// so a program that loops or outputs forever ends too.
namespace work_budget {

inline constexpr uint64_t kBaseInstructions = uint64_t{1} << 22;
inline constexpr uint64_t kInstructionsPerByte = 400;
inline constexpr uint64_t kInstructionsPerComponent = 32;
// The format's bound on what a block decodes to.
inline constexpr uint64_t kLargestBlockOutput = UINT32_MAX;

constexpr uint64_t advance(uint64_t output_limit, int mbits) { return std::min(output_limit, uint64_t{1} << mbits); }

constexpr uint64_t allowance(uint64_t runs, uint64_t output, uint64_t advance, uint64_t components, uint64_t length) {
  return kBaseInstructions + kInstructionsPerByte * (runs + output + advance) +
         (kInstructionsPerComponent * components + length) * runs;
}

// What a block may decode to before post-processing, when it is to put out at most `output` bytes: the program that
// it carries and what a transform adds, such as the literal codes of LZ77, stay well within this.
constexpr uint64_t decoded_limit(uint64_t output) { return output + output / 4 + (uint64_t{1} << 17); }

}  // namespace work_budget

// What a machine has done since its initialisation.
struct MachineWork {
  uint64_t runs = 0;
  uint64_t output = 0;      // bytes that earned instructions
  uint64_t advance = 0;     // instructions, in bytes, granted before any output
  uint64_t components = 0;  // whose contexts a context program computes
  uint64_t length = 0;      // of the program, in bytes
  uint64_t instructions = 0;
  uint64_t allowance = 0;  // for the runs and the output so far
};

}  // namespace engine
