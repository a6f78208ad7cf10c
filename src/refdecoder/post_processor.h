#pragma once

#include <cstdint>
#include <optional>

#include "refdecoder/block_header.h"
#include "refdecoder/decoder.h"
#include "refdecoder/machine.h"
#include "refdecoder/output.h"

namespace refdecoder {

// Turns the decoded bytes of one block into its segments' data. The block's first decoded byte says how: 0, they are
// the data; 1, they pass through a program (PCOMP), which follows behind its length (two bytes, low first).
class RefPostProcessor {
 public:
  // Takes that preamble from the decoder. The output must outlive the post-processor.
  RefPostProcessor(RefDecoder& decoder, MemorySize memory, SegmentOutput& output);

  void write_byte(uint8_t byte);
  void write(Bytes bytes);
  // Tells the program that the segment is over, and flushes the output.
  void end_segment();

  // Nothing when the block has no program.
  ProgramWork work() const { return pcomp_ ? pcomp_->work() : ProgramWork{}; }

 private:
  SegmentOutput& output_;
  std::optional<RefZPAQL> pcomp_;
};

}  // namespace refdecoder
