/*
 * Turns the input into decoded bytes, either by copying stored runs or by arithmetic decoding,
 * where the predictor supplies a probability for each bit and then learns the bit. Both ways carry
 * their state from one segment to the next.
 */
#include "refdecoder/decoder.h"

#include <algorithm>

#include "refdecoder/error.h"
#include "refdecoder/output.h"

namespace refdecoder {

Bytes RefDecoder::take_stored_bytes() {
  if (run_left_ == 0) return {};
  const Bytes bytes = input_.take(run_left_);
  run_left_ -= bytes.size();
  return bytes;
}

// The end of the input makes this all ones; what comes next then finds no bytes and reports it.
uint32_t RefDecoder::read_word() {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | static_cast<uint32_t>(input_.get());
  return word;
}

int RefDecoder::read_stored_byte() {
  if (run_left_ == 0) run_left_ = read_word();
  if (run_left_ == 0) return kEnd;
  --run_left_;
  return input_.get();
}

int RefDecoder::decode_modelled_byte() {
  // Zero at the block's start and after each segment's end, so each segment loads its first four
  // bytes here.
  if (code_ == 0) code_ = read_word();
  // At probability 0 the split is low_ itself, so only a code equal to low_ ends the segment. The
  // interval shrinks to that value, four new bytes are shifted in, and they must be zero.
  if (const bool segment_ends = decode_bit(0); segment_ends) {
    if (code_ != 0) ref_fail("decoding end of input");
    return kEnd;
  }
  if (++modelled_bytes_ > kMaxBlockSize) ref_fail("output overflow");
  int byte = 0;
  for (int i = 0; i < 8; ++i) {
    // Doubling and adding 1 gives an odd number, so a data bit never has the probability 0 of the
    // end mark.
    const int bit = decode_bit(2 * predictor_.predict_bit() + 1);
    predictor_.update_bit(bit);
    byte = 2 * byte + bit;
  }
  return byte;
}

int RefDecoder::decode_bit(uint32_t probability_of_one) {
  if (code_ < low_ || code_ > high_) ref_fail("archive corrupted");
  const uint32_t split = low_ + static_cast<uint32_t>(uint64_t{high_ - low_} * probability_of_one >> 16);
  const bool is_one = code_ <= split;
  if (is_one) {
    high_ = split;
  } else {
    low_ = split + 1;
  }

  while (low_ >> 24 == high_ >> 24) {
    const int byte = input_.get();
    if (byte == kEnd) ref_fail("unexpected end of file");
    // Keeps 0 out of the interval.
    low_ = std::max(low_ << 8, 1u);
    high_ = high_ << 8 | 255;
    code_ = code_ << 8 | byte;
  }
  return is_one;
}

}  // namespace refdecoder
