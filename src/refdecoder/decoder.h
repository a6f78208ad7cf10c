#pragma once

#include <cstdint>

#include "refdecoder/block_header.h"
#include "refdecoder/predictor.h"
#include "refdecoder/reader.h"

namespace refdecoder {

// Decodes the data of one block's segments, one after the other. With components in the header the data is
// arithmetic-coded. Without, it is stored in runs: a big-endian 32-bit length and that many bytes, until a length of 0.
// Each coded byte can stand for tens of thousands of decoded ones, and no block decodes to 4 GiB or more: one more
// fails with "output overflow", so that a damaged block of many coded bytes ends in reasonable time. Stored runs are
// bounded by the input.
class RefDecoder {
 public:
  // The input must outlive the decoder.
  RefDecoder(const BlockHeader& header, RefReader& input) : input_(input), predictor_(header) {}

  // The next byte, or kEnd after the segment's last.
  int decode_byte() { return predictor_.has_components() ? decode_modelled_byte() : read_stored_byte(); }

  // A short cut for stored data: further bytes of the current run, if any, valid until the next call.
  Bytes take_stored_bytes();

  ProgramWork context_program_work() const { return predictor_.context_program_work(); }

 private:
  uint32_t read_word();
  int read_stored_byte();
  int decode_modelled_byte();
  int decode_bit(uint32_t probability_of_one);  // in units of 1/65536

  RefReader& input_;
  RefBitPredictor predictor_;
  uint32_t run_left_ = 0;
  uint64_t modelled_bytes_ = 0;

  // The coder's interval and the input's place in it. The interval never holds 0, which marks a segment's end.
  uint32_t low_ = 1;
  uint32_t high_ = UINT32_MAX;
  uint32_t code_ = 0;
};

}  // namespace refdecoder
