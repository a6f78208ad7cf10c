/*
 * Parses the start of a block byte by byte as a state machine, then sends the rest straight to the
 * writer or through the loaded program. Calls run in the order reset, load_byte until is_ready,
 * write, end_segment. The state outlives a segment, so the next one of the same block goes on with
 * the same program.
 */
#include "engine/post_processor.h"

#include "engine/block_format.h"
#include "engine/error.h"

namespace engine {

void PostProcessor::reset(int ph, int pm) {
  state_ = State::kExpectType;
  ph_ = ph;
  pm_ = pm;
  program_.clear();
  passed_ = 0;
  // Replaces whatever limit the block before had, so a caller's own limit_output must follow
  // reset.
  limit_output(work_budget::kLargestBlockOutput);
}

void PostProcessor::limit_output(uint64_t bytes) {
  output_limit_ = bytes;
  machine_.limit_output(bytes);
}

void PostProcessor::load_byte(uint8_t byte) {
  if (state_ == State::kExpectType) {
    if (byte > block_format::kSelectProgram) throw_engine_error("unknown post processing type");
    state_ = byte == block_format::kSelectPassThrough ? State::kPassThrough : State::kExpectLengthLow;
  } else if (state_ == State::kExpectLengthLow) {
    program_length_ = byte;
    state_ = State::kExpectLengthHigh;
  } else if (state_ == State::kExpectLengthHigh) {
    // Low byte first: 0x34 and then 0x12 make 0x1234, a program of 4660 bytes.
    program_length_ += size_t{byte} << 8;
    if (program_length_ == 0) throw_engine_error("Empty PCOMP");
    state_ = State::kLoadingProgram;
  } else {
    program_.push_back(byte);
    if (program_.size() < program_length_) return;
    machine_.init_machine(program_, ph_, pm_);
    state_ = State::kRunningProgram;
  }
}

void PostProcessor::write(std::span<const uint8_t> bytes) {
  if (state_ == State::kRunningProgram) {
    machine_.run_each(bytes);
  } else if (!bytes.empty()) {
    passed_ += bytes.size();
    // Checked before the write, so nothing of a span that crosses the limit goes out.
    if (passed_ > output_limit_) throw_engine_error("output overflow");
    out_.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
}

void PostProcessor::end_segment() {
  constexpr uint32_t kEndOfSegment = 0xFFFFFFFF;
  if (!is_ready()) throw_engine_error("Unexpected EOS");
  if (state_ != State::kRunningProgram) return;
  // The program may still put out bytes in this run, so the flush has to come after it.
  machine_.run(kEndOfSegment);
  machine_.flush_output();
}

}  // namespace engine
