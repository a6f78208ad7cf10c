/*
 * Writes segment data either as arithmetic-coded bits or as stored runs. The model given to
 * init_model decides the form for the block and resets the coder; encode may then be called
 * repeatedly, and end_data closes each segment. Each bit is coded with the prediction made before
 * the model learns it, so a decoder can follow.
 */
#include "engine/encoder.h"

#include <algorithm>

namespace engine {
namespace {

constexpr size_t kMaxRunLength = 65536;

}  // namespace

void Encoder::init_model(const ModelHeader& model) {
  predictor_.init_model(model);
  is_modeled_ = model.is_modeled();
  range_ = {};
  run_.clear();
}

inline void Encoder::encode_bit(int bit, uint32_t p) {
  range_.narrow(bit, range_.split(p));
  while (range_.has_settled_byte()) out_->put(range_.shift_out_byte());
}

void Encoder::encode_byte(int byte) {
  // At probability 0, this flag only raises `low` by one.
  encode_bit(0, 0);
  for (int place = 7; place >= 0; --place) {
    const int bit = byte >> place & 1;
    encode_bit(bit, 2 * predictor_.predict_bit() + 1);
    predictor_.update_bit(bit);
  }
}

void Encoder::encode(std::span<const uint8_t> bytes) {
  if (!is_modeled_) return store(bytes);
  for (const uint8_t byte : bytes) encode_byte(byte);
}

void Encoder::end_data() {
  if (is_modeled_) encode_bit(1, 0);
  // An empty run must not be written, because its length of 0 would already end the data.
  if (!run_.empty()) write_run();
  write_length(0);
}

void Encoder::store(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // Of 100000 bytes, 65536 go out as a full run and 34464 wait for more data or for end_data.
    const auto fitting = bytes.first(std::min(bytes.size(), kMaxRunLength - run_.size()));
    run_.insert(run_.end(), fitting.begin(), fitting.end());
    bytes = bytes.subspan(fitting.size());
    if (run_.size() == kMaxRunLength) write_run();
  }
}

void Encoder::write_run() {
  write_length(run_.size());
  out_->write(reinterpret_cast<const char*>(run_.data()), run_.size());
  run_.clear();
}

void Encoder::write_length(size_t length) {
  // The high byte goes first: 65536 is written as 0, 1, 0, 0.
  for (const int shift : {24, 16, 8, 0}) out_->put(static_cast<int>(length >> shift & 255));
}

}  // namespace engine
