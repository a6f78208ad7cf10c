#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/model_header.h"
#include "engine/streams.h"
#include "engine/zpaql.h"

namespace engine {

// Turns a block's decoded bytes into its output: reads the selector and the PCOMP program at their start, and then
// passes the rest on, either as it is or through that program.
class PostProcessor {
 public:
  // `out` must outlive the object.
  explicit PostProcessor(Writer& out) : out_(out) { machine_.set_output(&out); }

  // Starts a block whose program gets an H of 2^ph words and an M of 2^pm bytes, and whose output is limited to what
  // a block may hold.
  void reset(int ph, int pm);
  // The block puts out at most `bytes`; a byte more is damage: "output overflow".
  void limit_output(uint64_t bytes);

  // Whether the selector and the program have been read. Until then, bytes go in one at a time through load_byte.
  bool is_ready() const { return state_ == State::kPassThrough || state_ == State::kRunningProgram; }
  void load_byte(uint8_t byte);
  void write(std::span<const uint8_t> bytes);
  // Flushes the output. Throws "Unexpected EOS" unless ready.
  void end_segment();

  // Empty when the block has none.
  const Program& program() const { return program_; }
  MachineWork work() const { return state_ == State::kRunningProgram ? machine_.work() : MachineWork(); }

 private:
  enum class State { kExpectType, kPassThrough, kExpectLengthLow, kExpectLengthHigh, kLoadingProgram, kRunningProgram };

  Writer& out_;
  State state_ = State::kExpectType;
  int ph_ = 0;
  int pm_ = 0;
  size_t program_length_ = 0;
  uint64_t output_limit_ = 0;
  uint64_t passed_ = 0;  // bytes passed through unchanged
  Program program_;
  ZPAQL machine_;
};

}  // namespace engine
