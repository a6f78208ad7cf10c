/*
 * Builds the model's constant tables once, on first use: the bit history states with their
 * successors, the squash and stretch curves, and the learning rates. The states are enumerated
 * first by their counts of zeros and ones, and each successor is then found by updating the counts
 * and looking them up in that list. A state's number is its position there, so the order of
 * enumeration is part of the format.
 */
#include "refdecoder/tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace refdecoder {
namespace {

using Counts = std::array<int, 2>;  // of zeros and of ones

// The highest that the larger count may be, for each value of the smaller.
constexpr std::array<int, 6> kLargerCountBound = {20, 48, 15, 8, 6, 5};
// Reached by counts of 1 and 48, the largest allowed pair.
constexpr int kHighestTotal = 49;

bool is_allowed(Counts counts) {
  const auto [smaller, larger] = std::minmax(counts[0], counts[1]);
  return smaller < std::ssize(kLargerCountBound) && larger <= kLargerCountBound[smaller];
}

// The counts of every state, by state number. Short mixed histories appear twice: last bit 0, then last bit 1.
std::vector<Counts> enumerate_states() {
  std::vector<Counts> states;
  for (int total = 0; total <= kHighestTotal; ++total) {
    for (int ones = 0; ones <= total; ++ones) {
      const Counts counts = {total - ones, ones};
      if (!is_allowed(counts)) continue;
      states.push_back(counts);
      if (counts[0] > 0 && counts[1] > 0 && total <= 17) states.push_back(counts);
    }
  }
  return states;
}

// A new bit also discounts the opposite count when that is above 5: after 20 zeros, a one gives 7
// zeros and 1 one.
Counts counts_after(Counts counts, int bit) {
  ++counts[bit];
  int& opposite = counts[1 - bit];
  if (opposite > 5) opposite = std::min(opposite - 1, 7);

  while (!is_allowed(counts)) {
    const int which_larger = counts[1] > counts[0] ? 1 : 0;
    int& larger = counts[which_larger];
    int& smaller = counts[1 - which_larger];
    if (smaller < 2) {
      --larger;
    } else {
      // Scales the larger count to keep the ratio roughly the same, rounding to nearest: 16 and 2
      // become (16 * 1 + 1) / 2 = 8 and 1.
      larger = (larger * (smaller - 1) + smaller / 2) / smaller;
      --smaller;
    }
  }
  return counts;
}

RefBitHistoryTable make_bit_histories() {
  const std::vector<Counts> states = enumerate_states();
  const auto state_after = [&](Counts before, int bit) {
    const Counts after = counts_after(before, bit);
    // The search cannot miss, because counts_after() returns only allowed counts and the
    // enumeration covers all of those. A pair listed once gives the same number for either bit.
    const auto first = std::ranges::find(states, after) - states.begin();
    return static_cast<uint8_t>(bit == 0 ? first : first + std::ranges::count(states, after) - 1);
  };

  RefBitHistoryTable table{};  // there are 255 states; the last row stays zero
  std::ranges::transform(states, table.begin(), [&](Counts counts) {
    return BitHistory{{state_after(counts, 0), state_after(counts, 1)},
                      static_cast<uint8_t>(counts[0]),
                      static_cast<uint8_t>(counts[1])};
  });
  return table;
}

}  // namespace

const ModelTables& ModelTables::instance() {
  static const ModelTables tables;
  return tables;
}

ModelTables::ModelTables() : histories_(make_bit_histories()) {
  for (int i = 0; i < std::ssize(squash_); ++i) {
    // A logistic curve with its middle at 2048, where the value is 32768 / 2 = 16384.
    squash_[i] = static_cast<uint16_t>(32768 / (1 + std::exp((2048 - i) / 64.0)));
  }
  for (int p = 0; p < std::ssize(stretch_); ++p) {
    // The halves keep the logarithm finite at p = 0, and adding 0.5 before the floor rounds to
    // nearest.
    stretch_[p] = static_cast<int16_t>(std::floor(64 * std::log((p + 0.5) / (32767.5 - p)) + 0.5));
  }
  for (uint32_t count = 0; count < learning_rate_.size(); ++count) {
    // The division truncates before the doubling, so the rates are even: count 0 gives 43690 * 2 =
    // 87380.
    learning_rate_[count] = 131072 / (2 * count + 3) * 2;
  }
}

}  // namespace refdecoder
