/*
 * Estimates the next bit with a chain of components and trains them on the bit that came. Calls
 * alternate: predict_bit fills out_ and leaves in the components the index or slot they used, and
 * update_bit trains those entries, then advances the partial byte in byte_ and nibble_. The
 * contexts have to stay the same through a byte's eight bits, because bit-history slots are looked
 * up only at its two nibble boundaries.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/model_header.h"
#include "engine/predictor_tables.h"

namespace engine {

// The components' arithmetic in its plainest form, as a witness for the generated code. The caller sets the contexts.
class PlainPredictor {
 public:
  explicit PlainPredictor(const std::vector<ComponentRecord>& records)
      : contexts(records.size()), out_(records.size()) {
    for (const ComponentRecord& record : records) components_.push_back(make_component(record));
  }

  int predict_bit() {
    // Index order matters: a component reads out_ of earlier ones, which must already belong to
    // this bit. The last output is the model's, so the list may not be empty.
    for (size_t i = 0; i < out_.size(); ++i) out_[i] = predict(components_[i], contexts[i]);
    return tables_.squash(out_.back());
  }

  void update_bit(int y) {
    for (size_t i = 0; i < out_.size(); ++i)
      update(components_[i], contexts[i], y, y * 32767 - tables_.squash(out_[i]));
    byte_ = 2 * byte_ + y;
    // Both values carry a leading 1 ahead of the bits seen. After the fourth bit the high nibble
    // moves up and a new leading 1 starts the low four bits: 1010 gives 13 * 32 + 0 + 1 = 0x1A1.
    // So nibble_ % 16 runs from 1 to 15 and never touches byte 0 of a slot, the check.
    nibble_ = byte_ / 16 == 1 ? nibble_ % 16 * 32 + 16 * y + 1 : (nibble_ & 0x1F0) + (2 * nibble_ + y) % 16;
    if (byte_ >= 256) byte_ = nibble_ = 1;
  }

  std::vector<uint32_t> contexts;

 private:
  using enum ComponentType;

  struct Component : ComponentRecord {
    // The meaning depends on the type: a 22-bit probability above a 10-bit count for kCm and kSse,
    // positions for kMatch, probabilities for kIcm, weights for the mixers and kIsse.
    std::vector<int> entries;
    std::vector<uint8_t> bytes;
    uint32_t index = 0, slot = 0, position = 0, length = 0, offset = 0;
    int expected_bit = 0;

    uint32_t counter(uint32_t i) const { return entries.at(i); }
    uint32_t reduce(uint32_t hash) const { return hash % (1u << arguments[0]); }
    uint8_t& byte_before(uint32_t distance) { return bytes[(position - distance) % bytes.size()]; }
  };

  static int clamp_output(int x) { return std::clamp(x, -2048, 2047); }
  static int clamp_weight(int x) { return std::clamp(x, -524288, 524287); }

  Component make_component(const ComponentRecord& record) const {
    Component c{record};
    const auto [s, p1, p2, p3, p4] = record.arguments;
    // Read as unsigned, INT32_MIN is probability one half with a count of 0.
    if (c.type == kCm) c.entries.assign(1 << s, INT32_MIN);
    if (c.type == kMatch) c.entries.resize(1 << s), c.bytes.resize(1 << p1), c.bytes[0] = 1;
    if (c.type == kMix2) c.entries.assign(1 << s, 32768);
    // Equal weights adding up to about 65536 make the mixer start as an average; p2 must not be 0.
    if (c.type == kMix) c.entries.assign(p2 << s, 65536 / p2);
    if (c.type == kIcm || c.type == kIsse) c.bytes.resize(64 << s);
    for (const BitHistory& state : tables_.states) {
      if (c.type == kIcm) c.entries.push_back(state.init_p());
      if (c.type != kIsse) continue;
      c.entries.insert(c.entries.end(), {32768, clamp_weight(tables_.stretch(state.init_p() / 256) * 1024)});
    }
    for (int i = 0; c.type == kSse && i < 32 << s; ++i)
      c.entries.push_back((tables_.squash(i % 32 * 64 - 992) << 17) + p2);
    return c;
  }

  static uint32_t find_slot(Component& c, uint32_t hash) {
    // The check takes the hash bits just above those that pick the slot. With arguments[0] = 0
    // there are 4 slots: hash 6 gives offset 96 % 64 = 32 and check 1.
    const uint8_t check = hash >> (c.arguments[0] + 2);
    const uint32_t first = hash * 16 % c.bytes.size();
    for (const uint32_t slot : {first, first ^ 16, first ^ 32}) {
      if (c.bytes[slot] == check) return slot;
    }
    const auto by_priority = [&](uint32_t x, uint32_t y) { return c.bytes[x + 1] < c.bytes[y + 1]; };
    // Without a hit, the slot with the lowest first state gives way; on a tie, the one listed
    // first.
    const uint32_t slot = std::min({first, first ^ 32, first ^ 16}, by_priority);
    std::fill_n(&c.bytes[slot], 16, 0);
    c.bytes[slot] = check;
    return slot;
  }

  int predict(Component& c, uint32_t h) {
    const auto [p0, p1, p2, p3, p4] = c.arguments;
    switch (c.type) {
      case kConst:
        return (p0 - 128) * 4;
      case kCm:
        c.index = c.reduce(h ^ nibble_);
        return tables_.stretch(c.counter(c.index) >> 17);
      case kIcm:
      case kIsse:
        if (byte_ == 1 || byte_ / 16 == 1) c.slot = find_slot(c, h + 16 * byte_);
        c.index = c.bytes[c.slot + nibble_ % 16];
        if (c.type == kIcm) return tables_.stretch(c.entries[c.index] >> 8);
        return clamp_output((out_[p1] * c.entries[2 * c.index] + c.entries[2 * c.index + 1] * 64) >> 16);
      case kMatch:
        if (c.length == 0) return 0;
        c.expected_bit = c.byte_before(c.offset) >> (7 - c.index) & 1;
        // Confidence grows with the match: length 1 leaves 2048 of 32768 to the other bit, length
        // 255 only 8.
        return tables_.stretch(c.expected_bit ? 32768 - 2048 / c.length : 2048 / c.length);
      case kAvg:
        return ((out_[p0] - out_[p1]) * p2 >> 8) + out_[p1];
      case kMix2:
        c.index = c.reduce((byte_ & p4) + h);
        return ((out_[p1] - out_[p2]) * c.entries[c.index] + out_[p2] * 65536) >> 16;
      case kMix: {
        c.index = c.reduce((byte_ & p4) + h) * p2;
        int sum = 0;
        // Shifting the weight before multiplying keeps a sum of up to 255 products within an int.
        for (int i = 0; i < p2; ++i) sum += (c.entries[c.index + i] >> 8) * out_[p1 + i];
        return clamp_output(sum >> 8);
      }
      default: {
        // Interpolates between two neighbouring entries. Output 0 gives q = 992, so entries 15 and
        // 16 count half each, and w / 32 = 1 selects 16 for training.
        const uint32_t q = std::clamp(out_[p1] + 992, 0, 1983), w = q % 64, low = c.reduce(h + byte_) * 32 + q / 64;
        c.index = low + w / 32;
        return tables_.stretch(((c.counter(low) >> 10) * (64 - w) + (c.counter(low + 1) >> 10) * w) >> 13);
      }
    }
  }

  void update(Component& c, uint32_t h, int y, int error) {
    const auto [p0, p1, p2, p3, p4] = c.arguments;
    const auto step = [](int input, int e) { return (input * e + 4096) >> 13; };
    if (c.type == kCm || c.type == kSse) train_counter(c, y, 4 * (c.type == kCm ? p1 : p3));
    if (c.type == kMatch) update_match(c, h, y);
    if (c.type == kIcm || c.type == kIsse) c.bytes[c.slot + nibble_ % 16] = tables_.states[c.index].next[y];
    if (c.type == kIcm) c.entries[c.index] += (y * 32767 - (c.entries[c.index] >> 8)) >> 2;
    if (c.type == kIsse) {
      c.entries[2 * c.index] = clamp_weight(c.entries[2 * c.index] + step(out_[p1], error));
      c.entries[2 * c.index + 1] = clamp_weight(c.entries[2 * c.index + 1] + ((error + 16) >> 5));
    }
    if (c.type == kMix2) {
      c.entries[c.index] = std::clamp(c.entries[c.index] + step(out_[p1] - out_[p2], error * p3 >> 5), 0, 65535);
    }
    for (int i = 0; c.type == kMix && i < p2; ++i) {
      c.entries[c.index + i] = clamp_weight(c.entries[c.index + i] + step(out_[p1 + i], error * p3 >> 4));
    }
  }

  void train_counter(Component& c, int y, uint32_t limit) const {
    const uint32_t counter = c.counter(c.index), count = counter % 1024, error = y * 32767 - (counter >> 17);
    // At count 0 this closes two thirds of the gap, at higher counts less. Unsigned wraparound
    // handles negative errors, and the mask keeps the product out of the count bits.
    const auto rate = 2 * static_cast<uint32_t>(65536 / (count + 1.5));
    c.entries[c.index] = static_cast<int>(counter + (error * rate & 0xFFFFFC00) + (count < limit));
  }

  static void update_match(Component& c, uint32_t h, int y) {
    if (c.expected_bit != y) c.length = 0;
    c.byte_before(0) = static_cast<uint8_t>(2 * c.byte_before(0) + y);
    if ((c.index = (c.index + 1) % 8) != 0) return;
    c.position = (c.position + 1) % c.bytes.size();
    // offset stays fixed while a match lasts. Only when none is running does the table propose an
    // earlier position, whose length is then measured backwards.
    if (c.length > 0) {
      c.length = std::min(c.length + 1, 255u);
    } else if ((c.offset = c.position - c.entries[c.reduce(h)]) % c.bytes.size() != 0) {
      while (c.length < 255 && c.byte_before(c.length + 1) == c.byte_before(c.offset + c.length + 1)) ++c.length;
    }
    // Stored after the lookup; before it, the search would find the current position itself.
    c.entries[c.reduce(h)] = static_cast<int>(c.position);
  }

  const PredictorTables& tables_ = predictor_tables();
  std::vector<Component> components_;
  std::vector<int> out_;
  uint32_t byte_ = 1, nibble_ = 1;
};

}  // namespace engine
