#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/executable_code.h"

namespace engine {

enum class RunResult : int {
  kOk = 0,
  kBadOpcode = 1,
  kOutOfMemory = 2,
  kWriteError = 3,
  kOverBudget = 4,
  kOutputOverflow = 5
};

// Everything that a translated program reads and writes.
struct MachineState {
  static constexpr size_t kOutBufferSize = 16384;

  std::array<uint32_t, 256> r{};
  uint32_t a = 0, b = 0, c = 0, d = 0, f = 0;
  uint32_t* h = nullptr;
  uint8_t* m = nullptr;

  // Called with `owner` when out_buffer is full. It must not throw: generated code cannot be unwound.
  RunResult (*flush)(void* owner) noexcept = nullptr;
  void* owner = nullptr;
  size_t out_count = 0;  // always below kOutBufferSize between runs
  std::array<char, kOutBufferSize> out_buffer;

  // Each check of the work budget counts this down by its charge (work_budget.h). Below 0 the code calls `recharge`
  // with `owner`, which either sets a new count or ends the run; it must not throw either. The code keeps the count in
  // a register, and stores it and out_count before that call and when it returns.
  int64_t instructions_left = 0;
  RunResult (*recharge)(void* owner) noexcept = nullptr;
  // The first byte from `more` that the code has not taken, as it was when the code last called recharge or failed.
  const uint8_t* input = nullptr;
};

// Runs the program once with the state's A, and then once more for each byte from `more` up to `more_end`.
using TranslatedProgram = RunResult(MachineState* state, const uint8_t* more, const uint8_t* more_end);

// Translates any bytes into a TranslatedProgram for an H of 2^hbits words and an M of 2^mbits bytes. The code holds
// no address, so it serves every state whose arrays have those sizes.
ExecutableCode compile_to_x86(std::span<const uint8_t> program, int hbits, int mbits);

}  // namespace engine
