#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// The control flow of a ZPAQL program, found in time linear in its length. Any bytes are a program: a jump may land
// inside another instruction, and everything outside the program counts as the one position end(), an `error`.
class ProgramFlow {
 public:
  struct Instruction {
    int op = 0;
    int operand = 0;
    int repeats = 1;            // of an increment or decrement, merged into one instruction
    std::optional<int> next;    // where it falls through to
    std::optional<int> target;  // where it jumps to
    // Whether taking the jump goes back to its own position or before it, as every loop within a run does. The work
    // budget then charges the positions from the target to the jump, `span` of them, and checks its count.
    bool goes_back = false;
    int span = 0;
  };

  // `do a=*c *b=a b++ c++ a=b a<d while`, with or without an `out` of each byte: how LZ77 decoders copy a match.
  struct CopyLoop {
    bool outputs;
    int comparison;  // the position of `a<d`
    int next;        // the position behind the loop
    int length;      // from the loop's start to its `jt`, which the work budget charges for each round
  };

  // `program` must outlive the object.
  explicit ProgramFlow(std::span<const uint8_t> program);

  int end() const { return static_cast<int>(program_.size()); }
  Instruction decode(int position) const;
  bool is_reachable(int position) const { return predecessors_[position] > 0; }
  // Whether a jump leads to the position, or the start of a run.
  bool is_jumped_to(int position) const { return position == 0 || is_target_[position]; }
  // Whether this is a comparison followed by a `jt` or `jf` that nothing else leads to.
  bool fuses_with_branch(int position) const;
  // Whether a `jt` or `jf` may read F, in this run or a later one, before a comparison sets it again.
  bool is_flag_live(int position) const { return flag_use_[position] == FlagUse::kLive; }
  std::optional<CopyLoop> copy_loop_at(int position) const;

 private:
  enum class FlagUse : uint8_t { kUnknown, kLive, kDead };

  int byte_at(int position) const { return position < end() ? program_[position] : 0; }
  int confine(int position) const { return position < 0 || position > end() ? end() : position; }
  void count_predecessors();
  void trace_flag_use(int start);

  std::span<const uint8_t> program_;
  std::vector<int> predecessors_;
  std::vector<bool> is_target_;  // of a jump
  std::vector<FlagUse> flag_use_;
};

}  // namespace engine
