#include "engine/program_flow.h"

#include <string_view>

#include "engine/bytecode.h"

namespace engine {
namespace {

constexpr int kMaxRepeats = 127;

bool is_increment_or_decrement(int op) { return op < opcode::kHalt && (op % 8 == 1 || op % 8 == 2); }
bool is_comparison(int op) { return op >= opcode::kFirstComparison && op <= opcode::kLastComparison; }
bool is_branch(int op) { return op == opcode::kJumpIfTrue || op == opcode::kJumpIfFalse; }

bool falls_through(int op) {
  return op != opcode::kError && op != opcode::kHalt && op != opcode::kJump && op != opcode::kLongJump;
}

}  // namespace

ProgramFlow::ProgramFlow(std::span<const uint8_t> program)
    : program_(program),
      predecessors_(program.size() + 1),
      is_target_(program.size() + 1),
      flag_use_(program.size() + 1) {
  count_predecessors();
  for (int position = 0; position <= end(); ++position) {
    if (is_reachable(position)) trace_flag_use(position);
  }
}

ProgramFlow::Instruction ProgramFlow::decode(int position) const {
  const int op = opcode_name(byte_at(position)).empty() ? opcode::kError : byte_at(position);
  Instruction instruction{.op = op, .operand = byte_at(position + 1)};
  if (is_increment_or_decrement(op)) {
    while (instruction.repeats < kMaxRepeats && byte_at(position + instruction.repeats) == op) ++instruction.repeats;
  }
  const int following = position + instruction.repeats * instruction_length(op);
  if (falls_through(op)) instruction.next = confine(following);
  if (is_relative_jump(op)) instruction.target = confine(following + static_cast<int8_t>(instruction.operand));
  if (op == opcode::kLongJump) instruction.target = confine(instruction.operand + 256 * byte_at(position + 2));
  instruction.goes_back = instruction.target && *instruction.target <= position;
  if (instruction.goes_back) instruction.span = position + 1 - *instruction.target;
  return instruction;
}

bool ProgramFlow::fuses_with_branch(int position) const {
  if (!is_comparison(byte_at(position))) return false;
  const int next = *decode(position).next;
  return is_branch(byte_at(next)) && predecessors_[next] == 1;
}

std::optional<ProgramFlow::CopyLoop> ProgramFlow::copy_loop_at(int position) const {
  int cursor = position;
  const auto take = [&](std::string_view name) {
    const bool found = opcode_name(byte_at(cursor)) == name;
    cursor += found;
    return found;
  };
  if (!take("a=*c") || !take("*b=a")) return std::nullopt;
  const bool outputs = take("out");
  if (!take("b++") || !take("c++") || !take("a=b") || !take("a<d")) return std::nullopt;
  const Instruction branch = decode(cursor);
  if (branch.op != opcode::kJumpIfTrue || branch.target != position) return std::nullopt;
  return CopyLoop{.outputs = outputs, .comparison = cursor - 1, .next = *branch.next, .length = cursor - position + 1};
}

void ProgramFlow::count_predecessors() {
  std::vector<int> pending = {0};
  predecessors_[0] = 1;  // the start of a run
  while (!pending.empty()) {
    const Instruction instruction = decode(pending.back());
    pending.pop_back();
    if (instruction.target) is_target_[*instruction.target] = true;
    for (const std::optional<int> successor : {instruction.next, instruction.target}) {
      if (successor && predecessors_[*successor]++ == 0) pending.push_back(*successor);
    }
  }
}

// Up to the next branch there is only one way on, so every position on it shares one answer.
void ProgramFlow::trace_flag_use(int start) {
  std::vector<int> path;
  int position = start;
  while (flag_use_[position] == FlagUse::kUnknown) {
    const Instruction instruction = decode(position);
    // Marking the path dead as it is walked is also the right answer for a loop without a branch.
    flag_use_[position] = is_branch(instruction.op) ? FlagUse::kLive : FlagUse::kDead;
    if (is_branch(instruction.op) || is_comparison(instruction.op) || instruction.op == opcode::kError) break;
    path.push_back(position);
    position = instruction.op == opcode::kHalt ? 0 : instruction.next ? *instruction.next : *instruction.target;
  }
  for (const int passed : path) flag_use_[passed] = flag_use_[position];
}

}  // namespace engine
