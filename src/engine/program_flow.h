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
    // Whether taking the jump goes back to its own position or before it, where the work budget is checked. Every
    // loop within a run takes such a jump.
    bool goes_back = false;
  };

  // `do a=*c *b=a b++ c++ a=b a<d while`, with or without an `out` of each byte: how LZ77 decoders copy a match.
  struct CopyLoop {
    bool outputs;
    int comparison;  // the position of `a<d`
    int next;        // the position behind the loop
    int length;      // in instructions, `jt` included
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

  // Whether instructions that always run together begin here: at the start of a run, at a jump's target, or behind a
  // conditional jump. The work budget charges them when they begin.
  bool begins_block(int position) const { return begins_block_[position]; }
  // The instructions of the block that begins here, each of a merged run counted.
  int block_length(int position) const { return block_lengths_[position]; }

 private:
  enum class FlagUse : uint8_t { kUnknown, kLive, kDead };

  int byte_at(int position) const { return position < end() ? program_[position] : 0; }
  int confine(int position) const { return position < 0 || position > end() ? end() : position; }
  void count_predecessors();
  void trace_flag_use(int start);
  void measure_blocks();

  std::span<const uint8_t> program_;
  std::vector<int> predecessors_;
  std::vector<bool> is_target_;  // of a jump
  std::vector<bool> begins_block_;
  std::vector<int> block_lengths_;
  std::vector<FlagUse> flag_use_;
};

}  // namespace engine
