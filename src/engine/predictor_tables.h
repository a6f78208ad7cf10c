#pragma once

#include <array>
#include <cstdint>

namespace engine {

// A bit history: a byte that stands for the counts of the zeros and ones seen in a context, and the last of them.
struct BitHistory {
  std::array<uint8_t, 2> next;  // the state after a 0 and after a 1
  uint8_t zeros;
  uint8_t ones;

  // The first guess at the probability of a 1, scaled by 2^23.
  uint32_t init_p() const { return ((2u * ones + 1) << 22) / (zeros + ones + 1u); }
};

// Ordered by total count, so that a state's number is also its priority. State 255 is never reached.
using BitHistoryTable = std::array<BitHistory, 256>;

// The constants of the predictor. Probabilities are scaled by 2^15; a stretched one is 64 ln(p / (1 - p)).
struct PredictorTables {
  static constexpr int kMaxStretched = 2047;

  BitHistoryTable states;
  // The learning rate of a counter, by its count.
  std::array<int32_t, 1024> recip_count;
  // What a match predicts, stretched, by its length and the bit that it expects.
  std::array<std::array<int16_t, 2>, 256> match_confidence;
  std::array<uint16_t, 4096> squash_table;
  std::array<int16_t, 32768> stretch_table;

  int squash(int stretched) const { return squash_table[stretched + kMaxStretched + 1]; }
  int stretch(int probability) const { return stretch_table[probability]; }
};

// Built on first use; thread-safe.
const PredictorTables& predictor_tables();

}  // namespace engine
