/*
 * Decodes or skips segment data, modeled or stored, out of one read-ahead buffer. The calls are
 * linked by curr_: 0 means that no data is loaded, which makes the next call load four bytes, and
 * data that ends properly leaves it at 0 again. For modeled data, the predictor learns each bit
 * before it predicts the next, in step with the encoder.
 */
#include "engine/decoder.h"

#include <algorithm>

#include "engine/error.h"

namespace engine {

bool Decoder::refill() {
  buffer_pos_ = buffer_len_ = 0;
  if (in_ != nullptr) buffer_len_ = in_->read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
  return buffer_len_ > 0;
}

// Leaves the buffer alone, since bytes read ahead still belong to the input that follows.
void Decoder::begin_block(bool is_modeled) {
  is_modeled_ = is_modeled;
  range_ = {};
  curr_ = 0;
}

// The end of the input sets all bits.
void Decoder::load_curr() {
  for (int i = 0; i < 4; ++i) curr_ = curr_ << 8 | static_cast<uint32_t>(get());
}

[[gnu::always_inline]] inline int Decoder::decode_bit(uint32_t p) {
  // The encoder's output always lies within the range, so a value outside it proves damage.
  if (curr_ < range_.low || curr_ > range_.high) throw_engine_error("archive corrupted");
  const uint32_t mid = range_.split(p);
  const int bit = curr_ <= mid ? 1 : 0;
  range_.narrow(bit, mid);
  while (range_.has_settled_byte()) {
    range_.shift_out_byte();
    const int byte = get();
    if (byte < 0) throw_engine_error("unexpected end of file");
    curr_ = curr_ << 8 | byte;
  }
  return bit;
}

int Decoder::decode_byte() {
  if (curr_ == 0) load_curr();
  // At probability 0, only `low` itself stands for a 1. The range then shrinks to one value, all
  // four of its bytes are shifted out, and curr_ holds the four bytes behind them, which must be
  // the closing zeros.
  if (decode_bit(0) == 1) {
    if (curr_ != 0) throw_engine_error("decoding end of stream");
    return -1;
  }
  int byte = 0;
  for (int i = 0; i < 8; ++i) {
    // An odd value is never 0, the probability kept for the flags.
    const int bit = decode_bit(2 * predictor_.predict_bit() + 1);
    predictor_.update_bit(bit);
    byte = 2 * byte + bit;
  }
  return byte;
}

Decoder::Piece Decoder::decode_modeled(size_t max_length) {
  const std::span<uint8_t> piece(decoded_.data(), std::min(max_length, decoded_.size()));
  for (size_t i = 0; i < piece.size(); ++i) {
    const int byte = decode_byte();
    if (byte < 0) return {piece.first(i), true};
    piece[i] = static_cast<uint8_t>(byte);
  }
  // A full piece is not marked as last even if the data ends right behind it; the next call then
  // returns an empty last piece.
  return {piece};
}

// The coder's own last bytes may be zeros too, so the data ends with four or more of them.
int Decoder::skip_modeled() {
  // Until a nonzero byte has passed, a zero curr_ only means that nothing has been read.
  for (bool started = curr_ != 0; !started || curr_ != 0;) {
    const int byte = get();
    if (byte < 0) return -1;
    curr_ = curr_ << 8 | byte;
    started = started || byte != 0;
  }
  int byte = get();
  while (byte == 0) byte = get();
  return byte;
}

Decoder::Piece Decoder::take_stored(size_t max_length) {
  if (curr_ == 0) load_curr();
  if (curr_ == 0 || !has_input()) return {.is_last = true};
  return {take_from_run(max_length)};
}

std::span<const uint8_t> Decoder::take_from_run(size_t max_length) {
  // The piece points into the buffer, so it can't reach past what is buffered, even if the run
  // goes on.
  const size_t length = std::min({max_length, buffered(), size_t{curr_}});
  const std::span<const uint8_t> bytes(buffer_.data() + buffer_pos_, length);
  buffer_pos_ += length;
  curr_ -= static_cast<uint32_t>(length);
  return bytes;
}

int Decoder::skip_stored() {
  for (;;) {
    // Decoding may have stopped in the middle of a run, whose rest has to pass before the next
    // length.
    while (curr_ > 0) {
      if (!has_input()) throw_engine_error("skipped to EOF");
      take_from_run(curr_);
    }
    for (int i = 0; i < 4 && has_input(); ++i) curr_ = curr_ << 8 | get();
    if (curr_ == 0) return get();
  }
}

}  // namespace engine
