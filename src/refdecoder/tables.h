#pragma once

#include <array>
#include <cstdint>

namespace refdecoder {

// A bit history is one byte that stands for the counts of zeros and ones seen in some context.
struct BitHistory {
  std::array<uint8_t, 2> next;  // the state after a 0 and after a 1
  uint8_t zeros;
  uint8_t ones;

  // The probability of a 1 that the counts suggest, in units of 2^-23.
  uint32_t initial_probability() const { return ((2u * ones + 1) << 22) / (zeros + ones + 1); }
};

using RefBitHistoryTable = std::array<BitHistory, 256>;

// The predictor's constants, computed once from their definitions. A probability is in units of 1/32768; its
// stretched form is 64 ln(p / (1 - p)), within -2048..2047.
class ModelTables {
 public:
  static const ModelTables& instance();

  int squash(int stretched) const { return squash_[stretched + 2048]; }
  int stretch(uint32_t probability) const { return stretch_[probability]; }
  const BitHistory& history(uint8_t state) const { return histories_[state]; }
  // How far a counter that has been trained `count` times moves towards the next bit.
  uint32_t learning_rate(uint32_t count) const { return learning_rate_[count]; }

 private:
  ModelTables();

  std::array<uint16_t, 4096> squash_;
  std::array<int16_t, 32768> stretch_;
  std::array<uint32_t, 1024> learning_rate_;
  RefBitHistoryTable histories_;
};

}  // namespace refdecoder
