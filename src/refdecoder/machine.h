#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "refdecoder/array.h"
#include "refdecoder/block_header.h"
#include "refdecoder/bytes.h"
#include "refdecoder/output.h"

namespace refdecoder {

// What a program has done so far in its block. A step is a taken jump to a place in the program at or before the
// jump itself: no loop goes without one.
struct ProgramWork {
  uint64_t steps = 0;
  uint64_t allowance = 0;  // the steps it may take
  // The largest share of its allowance that the program had taken, at any time. It is highest just before the
  // program earns more steps, which is when it is noted.
  double peak_share = 0;

  double share() const { return std::max(peak_share, static_cast<double>(steps) / static_cast<double>(allowance)); }
};

// An interpreter for one ZPAQL program. Registers and memories start as zeros and persist from run to run.
//
// A damaged block may hold a program that never halts, and nothing checks a program before it runs. So over its
// block, which is the machine's life, a program may take kBaseSteps steps, and kStepsPerByte more for each run begun
// and for each byte it puts out to an output; one more fails with "RefZPAQL work budget exceeded". A program that
// puts out bytes for ever is stopped by its output, which holds a block to the size it may decode to.
//
// Some programs build their whole block in M before they put out a byte, as E8E9 after LZ77 does, and the few coded
// bytes that such a program is given do not pay for copying long matches. So a machine with an output earns in
// advance kStepsPerByte for each byte that its output has room for when it is set up, or for each byte of its M
// where that is less. Beyond that, the memory that a block declares earns nothing: it costs nothing to declare.
class RefZPAQL {
 public:
  static constexpr uint64_t kBaseSteps = uint64_t{1} << 20;
  static constexpr uint64_t kStepsPerByte = 64;
  // The largest H (in words) and M (in bytes) are 2^kMaxMemoryBits.
  static constexpr int kMaxMemoryBits = 32;

  // What the program puts out goes to `output`, which must outlive the machine and should have been given its room,
  // or nowhere if that is null. Larger memories than the largest fail with "H too big" or "M too big".
  RefZPAQL(Bytes program, MemorySize memory, SegmentOutput* output);

  // Runs the program from its start to its `halt` with the input in register A. An undefined instruction or leaving
  // the program fails with "RefZPAQL execution error".
  void run(uint32_t input);

  ProgramWork work() const { return work_; }

  // Word `index` of H, where a context program leaves the context for the component of that number.
  uint32_t context(size_t index) { return h_.wrapped(index); }

 private:
  class Run;

  struct Registers {
    uint32_t a = 0, b = 0, c = 0, d = 0;
    bool flag = false;
  };

  std::vector<uint8_t> code_;  // the program between two margins of zeros
  RefArray<uint32_t> h_;
  RefArray<uint8_t> m_;
  std::array<uint32_t, 256> r_{};
  Registers registers_;
  ProgramWork work_;
  SegmentOutput* output_;
};

}  // namespace refdecoder
