#pragma once

#include <cstdint>
#include <span>

#include "engine/array.h"
#include "engine/executable_code.h"
#include "engine/model_header.h"
#include "engine/streams.h"
#include "engine/work_budget.h"
#include "engine/zpaql_translator.h"

namespace engine {

// The ZPAQL machine, which runs a block's context program (HCOMP) or its post-processor (PCOMP) once per byte.
// The first run translates the program to x86-64. Registers, H, M and R keep their values from run to run.
// No program can reach memory outside the machine, and none runs longer than its work budget allows.
class ZPAQL {
 public:
  ZPAQL();
  ZPAQL(const ZPAQL&) = delete;
  ZPAQL& operator=(const ZPAQL&) = delete;

  // Receives what `out` produces, in pieces of 16 KiB; null discards it, and then output earns no instructions.
  void set_output(Writer* out) { out_writer_ = out; }
  // From init_machine on, output to the Writer beyond `bytes` is damage: "output overflow". Kept across loads.
  void limit_output(uint64_t bytes) { output_limit_ = bytes; }

  // Loads a program, with zeroed registers, an H of 2^hbits words and an M of 2^mbits bytes, and drops unflushed
  // output. Loading the same program again keeps its translation. Throws "H too big" or "M too big" above 32 bits.
  // A context program names the number of its model's components, which the work budget weighs.
  void init_machine(const Program& program, int hbits, int mbits, int components = 0);

  // Runs the program with A = input. Throws "Bad ZPAQL opcode", "ZPAQL work budget exceeded" (work_budget.h),
  // "output overflow", or "Out of memory" or "Write error" for the Writer.
  void run(uint32_t input) { run(input, {}); }
  // The same for each byte in turn, without leaving the generated code.
  void run_each(std::span<const uint8_t> inputs);
  void flush_output();

  uint32_t h(size_t index) { return h_.masked(index); }
  MachineWork work() const;

 private:
  static RunResult zpaql_flush_from_jit(void* machine) noexcept;
  static RunResult recharge_from_jit(void* machine) noexcept;
  void run(uint32_t first, std::span<const uint8_t> more);
  // The bytes put out to the Writer, those in the buffer included.
  uint64_t output() const { return out_writer_ != nullptr ? flushed_ + state_.out_count : 0; }
  // What it may spend before its output earns anything.
  uint64_t advance() const { return out_writer_ != nullptr ? work_budget::advance(output_limit_, mbits_) : 0; }
  // Counts the current run and those before it; valid while the code runs and after it returns.
  uint64_t runs_begun() const { return runs_ + 1 + static_cast<uint64_t>(state_.input - more_); }

  Program program_;
  int hbits_ = 0;
  int mbits_ = 0;
  int components_ = 0;
  ExecutableCode code_;

  Array<uint32_t> h_;
  Array<uint8_t> m_;
  Writer* out_writer_ = nullptr;
  MachineState state_;

  uint64_t runs_ = 0;              // since init_machine, before the current call
  const uint8_t* more_ = nullptr;  // the inputs of the current call
  uint64_t granted_ = 0;           // the instructions that state_.instructions_left has been given since init_machine
  uint64_t flushed_ = 0;           // bytes written to out_writer_ since init_machine
  uint64_t output_limit_ = work_budget::kLargestBlockOutput;
};

}  // namespace engine
