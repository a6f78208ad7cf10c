/*
 * Counts how often each byte value occurs and works out the entropy from the counts on request.
 */
#include "hash/digests/entropy.h"

#include <cmath>
#include <span>

#include "foundation/text.h"

void EntropyMeter::update(const void* bytes, size_t count) {
  for (const uint8_t byte : std::span(static_cast<const uint8_t*>(bytes), count)) ++counts_[byte];
  length_ += count;
}

std::string EntropyMeter::figure() const {
  double bits = 0;
  for (const uint64_t count : counts_) {
    // The logarithm of 0 is infinite and would turn the sum into NaN. Empty input skips every
    // value and yields 0.
    if (count == 0) continue;
    const double share = static_cast<double>(count) / static_cast<double>(length_);
    bits -= share * std::log2(share);
  }
  return format_text("%8.4f", static_cast<float>(bits));
}
