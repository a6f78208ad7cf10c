#pragma once

#include <cstdint>

namespace engine {

// The work budget of a ZPAQL machine, which ends a program that loops forever, or so long that the reader of a damaged
// block would seem to hang. docs/format.md states the rule for every decoder.
//
// A step is a taken jump whose target lies at or before the jump's own position: every loop within a run takes one.
// From init_machine on, a machine's steps may not exceed its allowance
//
//   kBaseSteps + kStepsPerRun * runs + kStepsPerCell * (words of H + bytes of M)
//
// where `runs` counts the runs begun, the current one included. Output earns nothing, so a loop that outputs forever
// ends like any other. The heavy work of a real program, copying matches or inverting a BWT, stays within a few
// passes over the arrays that hold the block.
namespace work_budget {

inline constexpr uint64_t kBaseSteps = uint64_t{1} << 20;
inline constexpr uint64_t kStepsPerRun = 64;
inline constexpr uint64_t kStepsPerCell = 32;

constexpr uint64_t allowance(uint64_t runs, uint64_t cells) {
  return kBaseSteps + kStepsPerRun * runs + kStepsPerCell * cells;
}

}  // namespace work_budget

// What a machine has done since its initialisation.
struct MachineWork {
  uint64_t runs = 0;
  uint64_t steps = 0;
  uint64_t allowance = 0;  // for the runs so far
};

}  // namespace engine
