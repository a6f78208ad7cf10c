/*
 * Reads the block's preamble when constructed, then sends each decoded byte either straight to the
 * output or through the PCOMP program, which writes to that same output. The preamble must be
 * taken before any data, since both come from one decoder.
 */
#include "refdecoder/post_processor.h"

#include <vector>

#include "refdecoder/error.h"

namespace refdecoder {
namespace {

constexpr uint8_t kPassThrough = 0;
constexpr uint8_t kProgramFollows = 1;
constexpr uint32_t kEndOfSegmentInput = 0xFFFFFFFF;

uint8_t decode_preamble_byte(RefDecoder& decoder) {
  const int byte = decoder.decode_byte();
  // kEnd is -1, which the cast below would turn into an ordinary byte 255.
  if (byte == kEnd) ref_fail("Unexpected EOS");
  return static_cast<uint8_t>(byte);
}

std::vector<uint8_t> decode_program(RefDecoder& decoder) {
  // Read in a statement of its own because the operands of + have no fixed order. Bytes 44 and 1
  // give 44 + 256 * 1 = 300.
  const size_t length_low = decode_preamble_byte(decoder);
  std::vector<uint8_t> program(length_low + 256 * decode_preamble_byte(decoder));
  if (program.empty()) ref_fail("Empty PCOMP");
  for (uint8_t& byte : program) byte = decode_preamble_byte(decoder);
  return program;
}

}  // namespace

RefPostProcessor::RefPostProcessor(RefDecoder& decoder, MemorySize memory, SegmentOutput& output) : output_(output) {
  const uint8_t type = decode_preamble_byte(decoder);
  if (type == kPassThrough) return;
  if (type != kProgramFollows) ref_fail("unknown post processing type");
  pcomp_.emplace(decode_program(decoder), memory, &output);
}

void RefPostProcessor::write_byte(uint8_t byte) { pcomp_ ? pcomp_->run(byte) : output_.put(byte); }

void RefPostProcessor::write(Bytes bytes) {
  if (bytes.empty()) return;
  if (!pcomp_) return output_.write(bytes);
  for (const uint8_t byte : bytes) pcomp_->run(byte);
}

void RefPostProcessor::end_segment() {
  // This input lies outside 0 to 255, so the program can tell it from data.
  if (pcomp_) pcomp_->run(kEndOfSegmentInput);
  output_.flush();
}

}  // namespace refdecoder
