/*
 * Loads a ZPAQL program, translates it on its first run and drives the generated code over the
 * input bytes. init_machine must come before the first run, since it sizes H and M and points the
 * machine state at them. While running, the code calls back to flush output and to obtain more
 * instructions; both callbacks report failure as a RunResult, which run turns into an exception
 * after the code has returned. Runs, output and instructions are counted from init_machine on and
 * decide what the budget allows.
 */
#include "engine/zpaql.h"

#include <new>
#include <utility>

#include "engine/error.h"

namespace engine {
namespace {

constexpr int kMaxArrayBits = 32;

[[noreturn]] void throw_run_failure(RunResult result) {
  switch (result) {
    case RunResult::kBadOpcode:
      throw_engine_error("Bad ZPAQL opcode");
    case RunResult::kOutOfMemory:
      throw_engine_error("Out of memory");
    case RunResult::kWriteError:
      throw_engine_error("Write error");
    case RunResult::kOverBudget:
      throw_engine_error("ZPAQL work budget exceeded");
    case RunResult::kOutputOverflow:
      throw_engine_error("output overflow");
    default:
      throw_engine_error("ZPAQL execution error");
  }
}

}  // namespace

ZPAQL::ZPAQL() {
  // The state points back at its own object, so a machine must stay at one address.
  state_.flush = zpaql_flush_from_jit;
  state_.recharge = recharge_from_jit;
  state_.owner = this;
}

void ZPAQL::init_machine(const Program& program, int hbits, int mbits, int components) {
  if (hbits > kMaxArrayBits) throw_engine_error("H too big");
  if (mbits > kMaxArrayBits) throw_engine_error("M too big");
  // The translation depends on the program and both sizes, but not on the component count, which
  // enters only the budget. The comparison must precede the assignments below.
  if (program != program_ || hbits != hbits_ || mbits != mbits_) code_ = {};
  program_ = program;
  hbits_ = hbits;
  mbits_ = mbits;
  components_ = components;

  h_.resize(1, hbits);
  m_.resize(1, mbits);
  h_.prefer_huge_pages();
  m_.prefer_huge_pages();
  // These pointers are taken after the resizing, which may move the arrays.
  state_.h = h_.data();
  state_.m = m_.data();
  state_.r = {};
  state_.a = state_.b = state_.c = state_.d = state_.f = 0;
  state_.out_count = 0;
  // Nothing is granted in advance; recharge_from_jit works out the first grant from the runs and
  // output at that time.
  state_.instructions_left = 0;
  runs_ = granted_ = flushed_ = 0;
}

void ZPAQL::run_each(std::span<const uint8_t> inputs) {
  if (!inputs.empty()) run(inputs.front(), inputs.subspan(1));
}

void ZPAQL::run(uint32_t first, std::span<const uint8_t> more) {
  if (!code_) code_ = compile_to_x86(program_, hbits_, mbits_);
  state_.a = first;
  // runs_begun measures progress from this pointer, so it must be set before the code can call
  // back.
  more_ = more.data();
  const RunResult result = code_.entry<TranslatedProgram>()(&state_, more.data(), more.data() + more.size());
  if (result == RunResult::kOk) {
    runs_ += 1 + more.size();
    return;
  }
  // After a failure the input position tells how many runs had begun. With 10 earlier runs and a
  // position two bytes into `more`, that makes 13, the failed one included.
  runs_ = runs_begun();
  throw_run_failure(result);
}

MachineWork ZPAQL::work() const {
  return {.runs = runs_,
          .output = output(),
          .advance = advance(),
          .components = static_cast<uint64_t>(components_),
          .length = program_.size(),
          .instructions = granted_ - static_cast<uint64_t>(state_.instructions_left),
          .allowance = work_budget::allowance(runs_, output(), advance(), components_, program_.size())};
}

void ZPAQL::flush_output() {
  if (output() > output_limit_) throw_engine_error("output overflow");
  // The buffer is emptied and its bytes moved to flushed_ before the write, so output() stays the
  // same and a write that throws is not repeated with the same bytes.
  const size_t count = std::exchange(state_.out_count, 0);
  if (out_writer_ == nullptr || count == 0) return;
  flushed_ += count;
  out_writer_->write(state_.out_buffer.data(), count);
}

RunResult ZPAQL::zpaql_flush_from_jit(void* machine) noexcept {
  ZPAQL& self = *static_cast<ZPAQL*>(machine);
  // Checked here as well, because the catch-all below would report the exception from flush_output
  // as a write error.
  if (self.output() > self.output_limit_) return RunResult::kOutputOverflow;
  // No exception may pass through the generated code, so each becomes a result code.
  try {
    self.flush_output();
    return RunResult::kOk;
  } catch (const std::bad_alloc&) {
    return RunResult::kOutOfMemory;
  } catch (...) {
    return RunResult::kWriteError;
  }
}

// The code calls this only where the budget is checked and the instructions granted so far have run out, which yields
// the verdict of a comparison with the allowance at every such place: the allowance never shrinks. Output beyond its
// limit ends the run here, if a flush has not caught it first.
RunResult ZPAQL::recharge_from_jit(void* machine) noexcept {
  ZPAQL& self = *static_cast<ZPAQL*>(machine);
  if (self.output() > self.output_limit_) return RunResult::kOutputOverflow;
  // The balance may be negative, and the unsigned arithmetic still comes out right: 1000 granted
  // and -20 left means 1020 counted.
  const uint64_t counted = self.granted_ - static_cast<uint64_t>(self.state_.instructions_left);
  const uint64_t allowed =
      work_budget::allowance(self.runs_begun(), self.output(), self.advance(), self.components_, self.program_.size());
  if (counted > allowed) return RunResult::kOverBudget;
  // Granting the whole allowance and leaving the difference preserves the count. With 1020 counted
  // and 1500 allowed, 480 are left, and 1500 - 480 is 1020 again.
  self.granted_ = allowed;
  self.state_.instructions_left = static_cast<int64_t>(allowed - counted);
  return RunResult::kOk;
}

}  // namespace engine
