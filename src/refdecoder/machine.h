#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "refdecoder/array.h"
#include "refdecoder/block_header.h"
#include "refdecoder/bytes.h"
#include "refdecoder/output.h"

namespace refdecoder {

// An interpreter for one ZPAQL program. Registers and memories start as zeros and persist from run to run.
class RefZPAQL {
 public:
  // What the program puts out goes to `output`, which must outlive the machine, or nowhere if that is null.
  RefZPAQL(Bytes program, MemorySize memory, SegmentOutput* output);

  // Runs the program from its start to its `halt`, however long that takes, with the input in register A. An
  // undefined instruction or leaving the program fails with "RefZPAQL execution error".
  void run(uint32_t input);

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
  SegmentOutput* output_;
};

}  // namespace refdecoder
