#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/bit_predictor.h"
#include "engine/coding_range.h"
#include "engine/model_header.h"
#include "engine/streams.h"

namespace engine {

// Codes the data of a block's segments.
//
// With a model, each byte is a 0 flag and its eight bits, and the end is a 1 flag. Flags have the probability 0, so
// the first costs next to nothing and the second flushes the coder. Without a model, the data is stored in runs of at
// most 64 KiB, each behind its length (32 bits, big-endian). Four zero bytes close the data in both forms.
class Encoder {
 public:
  void set_output(Writer* out) { out_ = out; }
  // Once for each block, before its first data.
  void init_model(const ModelHeader& model);
  void encode(std::span<const uint8_t> bytes);
  void end_data();

 private:
  void encode_byte(int byte);
  void encode_bit(int bit, uint32_t p);
  void store(std::span<const uint8_t> bytes);
  void write_run();
  void write_length(size_t length);

  Writer* out_ = nullptr;
  bool is_modeled_ = false;
  CodingRange range_;
  BitPredictor predictor_;
  std::vector<uint8_t> run_;
};

}  // namespace engine
