#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/bit_predictor.h"
#include "engine/coding_range.h"
#include "engine/model_header.h"
#include "engine/streams.h"

namespace engine {

// Decodes what the Encoder wrote. It reads ahead, so whatever surrounds the coded data must be read through it too.
class Decoder final : public Reader {
 public:
  struct Piece {
    std::span<const uint8_t> bytes;  // valid until the decoder's next call
    bool is_last = false;            // the segment's data ended behind them
  };

  // Null is an empty input.
  void set_input(Reader* in) { in_ = in; }
  int get() override { return has_input() ? buffer_[buffer_pos_++] : -1; }
  size_t buffered() const { return buffer_len_ - buffer_pos_; }

  // Enough for skipping the block's segments; decoding them takes init_model as well.
  void begin_block(bool is_modeled);
  void init_model(const ModelHeader& model) { predictor_.init_model(model); }
  MachineWork context_work() const { return predictor_.context_work(); }

  // Decodes up to `max_length` bytes: at least one, unless the piece is the last. Stored data that is cut short simply
  // ends, so that the fault shows as a missing end marker.
  Piece decode(size_t max_length) { return is_modeled_ ? decode_modeled(max_length) : take_stored(max_length); }
  // Passes over the rest of the segment's data. Returns the byte behind it, or -1.
  int skip_segment_data() { return is_modeled_ ? skip_modeled() : skip_stored(); }

 private:
  bool has_input() { return buffer_pos_ < buffer_len_ || refill(); }
  bool refill();
  void load_curr();

  Piece decode_modeled(size_t max_length);
  int decode_byte();
  int decode_bit(uint32_t p);
  int skip_modeled();

  Piece take_stored(size_t max_length);
  std::span<const uint8_t> take_from_run(size_t max_length);
  int skip_stored();

  Reader* in_ = nullptr;
  size_t buffer_pos_ = 0;
  size_t buffer_len_ = 0;

  bool is_modeled_ = false;
  CodingRange range_;
  // Modeled: the last four bytes read. Stored: what is left of the run. Always 0 before a segment's data.
  uint32_t curr_ = 0;
  BitPredictor predictor_;

  std::array<uint8_t, 65536> buffer_;
  std::array<uint8_t, 4096> decoded_;
};

}  // namespace engine
