/*
 * Predicts one bit at a time by running the components in order, with the last one's prediction as
 * the result. Each predict_bit() must be followed by update_bit(), which trains the components on
 * the stored predictions and then moves the context on.
 */
#include "refdecoder/predictor.h"

namespace refdecoder {

RefBitPredictor::RefBitPredictor(const BlockHeader& header) : hcomp_(header.hcomp, header.hcomp_memory, nullptr) {
  for (const ComponentDescription& description : header.components) {
    components_.push_back(make_component(description, static_cast<int>(components_.size())));
  }
}

int RefBitPredictor::predict_bit() {
  const size_t count = components_.size();
  for (size_t i = 0; i < count; ++i) now_.predictions[i] = components_[i]->predict(now_);
  return tables_.squash(now_.predictions[count - 1]);
}

void RefBitPredictor::update_bit(int bit) {
  const size_t count = components_.size();
  for (size_t i = 0; i < count; ++i) {
    components_[i]->update(now_, bit, bit * 32767 - tables_.squash(now_.predictions[i]));
  }
  // Must come last: the components learn in the context they predicted in.
  advance(bit);
}

void RefBitPredictor::advance(int bit) {
  // A leading 1 marks how many bits have come, so eight bits give 256 plus the byte.
  now_.partial_byte = 2 * now_.partial_byte + bit;
  if (now_.partial_byte >= 256) {
    hcomp_.run(now_.partial_byte - 256);
    for (size_t i = 0; i < components_.size(); ++i) components_[i]->context = hcomp_.context(i);
    now_.partial_byte = now_.nibbles = 1;
  } else if (now_.partial_byte >> 4 == 1) {
    now_.nibbles = now_.partial_byte << 4 | 1;
  } else {
    // Doubles the low four bits and adds the new one: 0x1A1 and a 1 give 0x1A3.
    now_.nibbles += (now_.nibbles & 15) + bit;
  }
}

}  // namespace refdecoder
