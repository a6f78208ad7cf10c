/*
 * Computes the predictor's lookup tables once, on first use. For the bit histories it numbers the
 * pairs of counts that number_of_states admits and links each to the pairs that counts_after finds
 * for a 0 and a 1. The other tables come from closed formulas, except that match_confidence reads
 * stretch_table and so must be filled after it.
 */
#include "engine/predictor_tables.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace engine {
namespace {

using Counts = std::array<int, 2>;  // zeros, ones

// 0 for counts that no state stands for; 2 where the last bit is remembered as well.
int number_of_states(Counts counts) {
  // Indexed by the smaller count: beside 2 of one bit, at most 15 of the other have a state.
  constexpr std::array kLargestBySmaller = {20, 48, 15, 8, 6, 5};
  constexpr int kMaxTotalWithLastBit = 17;
  const auto [smaller, larger] = std::ranges::minmax(counts);
  if (smaller >= std::ssize(kLargestBySmaller) || larger > kLargestBySmaller[smaller]) return 0;
  return smaller > 0 && smaller + larger <= kMaxTotalWithLastBit ? 2 : 1;
}

// A bit makes the evidence for its opposite count for less.
int discount(int count) { return count <= 5 ? count : std::min(count - 1, 7); }

Counts counts_after(Counts counts, int bit) {
  ++counts[bit];
  counts[1 - bit] = discount(counts[1 - bit]);
  // {2, 15} and another 1 make {2, 16}, which has no state; (16 * 1 + 1) / 2 = 8 turns it into {1,
  // 8}, near the old ratio. With a smaller count below 2, the larger one just stops growing.
  while (number_of_states(counts) == 0) {
    const int more_frequent = counts[1] > counts[0] ? 1 : 0;
    int& larger = counts[more_frequent];
    int& smaller = counts[1 - more_frequent];
    if (smaller < 2) {
      --larger;
    } else {
      larger = (larger * (smaller - 1) + smaller / 2) / smaller;
      --smaller;
    }
  }
  return counts;
}

std::map<Counts, int> number_first_states() {
  constexpr int kMaxTotal = 49;
  std::map<Counts, int> first_states;
  int state = 0;
  for (int total = 0; total <= kMaxTotal; ++total) {
    for (int ones = 0; ones <= total; ++ones) {
      const Counts counts = {total - ones, ones};
      if (number_of_states(counts) > 0) first_states[counts] = state;
      // A pair with two states takes two numbers, the first for a last bit of 0. The numbers end
      // at 254, so each fits a byte.
      state += number_of_states(counts);
    }
  }
  return first_states;
}

BitHistoryTable make_bit_histories() {
  const std::map<Counts, int> first_states = number_first_states();
  const auto state_after = [&](Counts counts, int bit) {
    const Counts next = counts_after(counts, bit);
    return static_cast<uint8_t>(first_states.at(next) + bit * (number_of_states(next) - 1));
  };
  BitHistoryTable table{};
  for (const auto& [counts, first] : first_states) {
    const BitHistory history = {{state_after(counts, 0), state_after(counts, 1)},
                                static_cast<uint8_t>(counts[0]),
                                static_cast<uint8_t>(counts[1])};
    std::fill_n(table.begin() + first, number_of_states(counts), history);
  }
  return table;
}

PredictorTables make_tables() {
  PredictorTables tables{.states = make_bit_histories()};
  for (int count = 0; count < std::ssize(tables.recip_count); ++count) {
    // About 2^17 / (count + 1.5): 87380 at count 0, which moves a counter two thirds of the way to
    // the bit.
    tables.recip_count[count] = 2 * (131072 / (2 * count + 3));
  }
  for (int i = 0; i < std::ssize(tables.squash_table); ++i) {
    tables.squash_table[i] = static_cast<uint16_t>(32768 / (1 + std::exp((2048 - i) / 64.0)));
  }
  for (int p = 0; p < std::ssize(tables.stretch_table); ++p) {
    // The halves keep the logarithm finite at both ends: p = 0 gives -710 and p = 32767 gives 710.
    tables.stretch_table[p] = static_cast<int16_t>(std::floor(64 * std::log((p + 0.5) / (32767.5 - p)) + 0.5));
  }
  for (int length = 1; length < std::ssize(tables.match_confidence); ++length) {
    // Length 16 gives 128, a chance of 1 in 256 that the expected bit is wrong. Length 0 is
    // skipped and keeps its zeros, which predict nothing.
    const int recip2048 = 2048 / length;
    tables.match_confidence[length] = {tables.stretch_table[recip2048], tables.stretch_table[32768 - recip2048]};
  }
  return tables;
}

}  // namespace

const PredictorTables& predictor_tables() {
  // Translated predictors embed this object's address, so it must not move.
  static const PredictorTables tables = make_tables();
  return tables;
}

}  // namespace engine
