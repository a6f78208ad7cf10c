/*
 * Predicts the next bit in stages and trains each adaptive stage on the bit that came.
 * make_component() checks a description's parameters and builds the matching stage; a stage may
 * take the predictions of earlier ones as its input. Predictions travel stretched, while tables
 * hold plain probabilities or weights, so most of the arithmetic is a change of scale. Several
 * predict() methods leave behind the place they looked up, and update() trains that place; the
 * context must therefore stay the same from a predict() to its update(). The shifts, roundings and
 * clamps are part of the result: a changed one would give other predictions and so other decoded
 * data.
 */
#include "refdecoder/components.h"

#include <algorithm>
#include <span>

#include "refdecoder/array.h"
#include "refdecoder/error.h"

namespace refdecoder {
namespace {

constexpr int kCertain = 32767;  // the highest probability

int clamp2k(int stretched) { return std::clamp(stretched, -2048, 2047); }
int clamp512k(int weight) { return std::clamp(weight, -524288, 524287); }
// Adding 4096, half of 8192, rounds to the nearest step: an error of 1000 on an input of 104 gives
// 108096 >> 13 = 13, where plain shifting would give 12.
int weight_step(int error, int input) { return (error * input + 4096) >> 13; }

// A counter holds a probability in its high 22 bits, and in the low 10 how often it has been trained.
void train_counter(uint32_t& counter, int bit, uint32_t count_limit, const ModelTables& tables) {
  const uint32_t count = counter & 1023;
  // Unsigned on purpose: for a 0 bit the difference wraps, and adding its multiple then lowers the
  // probability. The mask on the next line keeps the step out of the count bits.
  const uint32_t error = bit * kCertain - (counter >> 17);
  counter += (error * tables.learning_rate(count)) & ~1023u;  // wraps, and the format depends on that
  // The limit is at most 4 * 255 = 1020, so the count never carries into the probability.
  if (count < count_limit) ++counter;
}

// Bit histories by hashed context. A slot is a check byte and the 15 histories that one nibble can pass through.
class HistoryTable {
 public:
  // There are 2^(size_bits + 2) slots. The low bits of the hash choose the slot and the eight
  // above them are the check: with 8 size bits, bits 0 to 9 choose and bits 10 to 17 check. The
  // remainder keeps the shift below 32, as sizes up to 32 are allowed.
  explicit HistoryTable(int size_bits) : bytes_(4 * kSlotSize, size_bits), check_shift_((size_bits + 2) % 32) {}

  // The history of the coming bit.
  uint8_t look_up(uint32_t context, const BitContext& now) {
    // The hash is searched only at the start of a nibble, and the next three bits stay in the slot
    // found. The partial byte is 1 in the first nibble and 16 to 31 in the second, so both nibbles
    // of a byte hash differently.
    if (now.starts_nibble()) slot_ = find_hash_slot(context + 16 * now.partial_byte);
    // The nibble so far, behind its leading 1, is an index from 1 to 15, which leaves byte 0 to
    // the check. After the bits 1 and 0 it is binary 110, so history 6.
    current_ = slot_ + (now.nibbles & 15);
    return bytes_[current_];
  }

  void update(int bit, const ModelTables& tables) { bytes_[current_] = tables.history(bytes_[current_]).next[bit]; }

 private:
  static constexpr uint32_t kSlotSize = 16;

  size_t find_hash_slot(uint32_t hash) {
    const auto check = static_cast<uint8_t>(hash >> check_shift_);
    const size_t home = (hash * kSlotSize) & (bytes_.size() - kSlotSize);
    // Flipping one of these two bits stays within the same group of four slots. The smallest table
    // is one such group, so no candidate lies outside it.
    const size_t second = home ^ kSlotSize;
    const size_t third = home ^ (2 * kSlotSize);
    for (const size_t slot : {home, second, third}) {
      if (bytes_[slot] == check) return slot;
    }

    // The slot whose first history has seen least is given up. Ties go to the home slot, then to the third.
    size_t victim = home;
    for (const size_t slot : {third, second}) {
      if (bytes_[slot + 1] < bytes_[victim + 1]) victim = slot;
    }
    // All 15 histories go back to state 0, or the new context would inherit what the old one had
    // seen.
    std::fill_n(&bytes_[victim], kSlotSize, 0);
    bytes_[victim] = check;
    return victim;
  }

  RefArray<uint8_t> bytes_;
  int check_shift_;
  size_t slot_ = 0;
  size_t current_ = 0;
};

// CONST: always the same prediction.
class Constant final : public RefPredictorComponent {
 public:
  // Levels 0 to 255 become stretched predictions from -512 to 508, and 128 becomes 0, which
  // favours neither bit.
  explicit Constant(int level) : prediction_((level - 128) * 4) {}

  int predict(const BitContext&) override { return prediction_; }

 private:
  int prediction_;
};

// CM: one counter for each context.
class ContextMap final : public RefPredictorComponent {
 public:
  ContextMap(int size_bits, int limit) : counters_(1, size_bits), count_limit_(4 * limit) {
    // A probability of one half, trained zero times.
    std::ranges::fill(counters_.all(), 0x80000000);
  }

  int predict(const BitContext& now) override { return tables_.stretch(counter(now) >> 17); }
  void update(const BitContext& now, int bit, int) override { train_counter(counter(now), bit, count_limit_, tables_); }

 private:
  // The nine bits of the nibbles are mixed into the low bits of the context, so contexts that
  // differ only there can share counters.
  uint32_t& counter(const BitContext& now) { return counters_.wrapped(context ^ now.nibbles); }

  RefArray<uint32_t> counters_;
  uint32_t count_limit_;
};

// ICM: a bit history for each context, and a probability for each history.
class IndirectContextMap final : public RefPredictorComponent {
 public:
  explicit IndirectContextMap(int size_bits) : histories_(size_bits) {
    for (int state = 0; state < 256; ++state) probabilities_[state] = tables_.history(state).initial_probability();
  }

  int predict(const BitContext& now) override {
    state_ = histories_.look_up(context, now);
    return tables_.stretch(probabilities_[state_] >> 8);
  }

  void update(const BitContext&, int bit, int) override {
    int& probability = probabilities_[state_];
    // The error is in units of 2^-15 and the probability in units of 2^-23, so a quarter of the
    // one is about 1/1024 of the way in the other. From one half, 4194304, a 1 bit adds 16383 >> 2
    // = 4095.
    probability += (bit * kCertain - (probability >> 8)) >> 2;
    histories_.update(bit, tables_);
  }

 private:
  HistoryTable histories_;
  std::array<int, 256> probabilities_;  // in units of 2^-23
  uint8_t state_ = 0;
};

// MATCH: expects what followed when the context was last seen, the more firmly the longer the match is.
class MatchModel final : public RefPredictorComponent {
 public:
  MatchModel(int index_bits, int past_bits) : last_seen_(1, index_bits), past_(1, past_bits) { past_[0] = 1; }

  int predict(const BitContext&) override {
    if (length_ == 0) return 0;
    expected_ = (behind(distance_) >> (7 - bits_seen_)) & 1;
    // A match of 1 byte leaves a doubt of 2048 in 32768, or 1/16; at 32 bytes it is 64, and at the
    // longest, 255, it is 8. The early return above keeps the division from meeting a zero length.
    const uint32_t doubt = 2048 / length_;
    return tables_.stretch(expected_ ? 32768 - doubt : doubt);
  }

  void update(const BitContext&, int bit, int) override {
    // One wrong bit ends the match, and no new one is sought before the byte is complete.
    if (bit != expected_) length_ = 0;
    // Bits are shifted into the ring's current byte; after eight of them nothing is left of the
    // byte that stood there before.
    behind(0) = static_cast<uint8_t>(2 * behind(0) + bit);
    if (++bits_seen_ == 8) finish_byte();
  }

 private:
  static constexpr uint32_t kMaxLength = 255;

  uint8_t& behind(uint32_t distance) { return past_.wrapped(position_ - distance); }

  void finish_byte() {
    bits_seen_ = 0;
    position_ = (position_ + 1) & (past_.size() - 1);
    uint32_t& last_seen = last_seen_.wrapped(context);
    if (length_ == 0) {
      start_match(position_ - last_seen);
    } else if (length_ < kMaxLength) {
      ++length_;
    }
    // Stored only after the old position has been used; stored earlier, it would make each
    // distance 0 and no match could start.
    last_seen = position_;
  }

  void start_match(uint32_t distance) {
    distance_ = distance;
    // At such a distance the ring would be compared with itself and every byte would agree.
    // Otherwise the length is counted backwards from the last complete byte, and stays 0 if even
    // that one differs.
    if (distance % past_.size() == 0) return;
    while (length_ < kMaxLength && behind(length_ + 1) == behind(length_ + 1 + distance)) ++length_;
  }

  RefArray<uint32_t> last_seen_;  // by context, a position in past_
  RefArray<uint8_t> past_;        // a ring of the latest bytes
  uint32_t position_ = 0;         // of the byte being decoded
  uint32_t distance_ = 0;
  uint32_t length_ = 0;
  int bits_seen_ = 0;
  int expected_ = 0;
};

// The two weights add up to 2^weight_bits. With 8 bits and a first weight of 192, inputs of 100
// and 20 give (19200 + 1280) >> 8 = 80.
int blend(int first, int second, int first_weight, int weight_bits) {
  return (first * first_weight + second * ((1 << weight_bits) - first_weight)) >> weight_bits;
}

// AVG: two inputs at a fixed weight.
class Average final : public RefPredictorComponent {
 public:
  Average(int first, int second, int weight) : first_(first), second_(second), weight_(weight) {}

  int predict(const BitContext& now) override {
    return blend(now.predictions[first_], now.predictions[second_], weight_, 8);
  }

 private:
  int first_, second_, weight_;
};

// MIX2: two inputs at a weight learnt for each context.
class PairMixer final : public RefPredictorComponent {
 public:
  PairMixer(int size_bits, int first, int second, int rate, int byte_mask)
      : weights_(1, size_bits), first_(first), second_(second), rate_(rate), byte_mask_(byte_mask) {
    std::ranges::fill(weights_.all(), 32768);
  }

  int predict(const BitContext& now) override {
    return blend(now.predictions[first_], now.predictions[second_], weight(now), 16);
  }

  void update(const BitContext& now, int, int error) override {
    // More weight for the first input moves the result in proportion to the difference of the
    // inputs, so equal inputs teach nothing.
    const int step = weight_step((error * rate_) >> 5, now.predictions[first_] - now.predictions[second_]);
    weight(now) = static_cast<uint16_t>(std::clamp(weight(now) + step, 0, 65535));
  }

 private:
  // The mask decides how much of the partial byte helps to choose the weight: 0 leaves the context
  // alone, 255 adds all of it.
  uint16_t& weight(const BitContext& now) { return weights_.wrapped(context + (now.partial_byte & byte_mask_)); }

  RefArray<uint16_t> weights_;
  int first_, second_, rate_;
  uint32_t byte_mask_;
};

// MIX: a run of inputs, with a row of weights learnt for each context.
class Mixer final : public RefPredictorComponent {
 public:
  Mixer(int size_bits, int first, int count, int rate, int byte_mask)
      : weights_(count, size_bits),
        row_mask_((size_t{1} << size_bits) - 1),
        first_(first),
        count_(count),
        rate_(rate),
        byte_mask_(byte_mask) {
    // A weight of 65536 stands for 1, so the mixer starts as the mean of its inputs. The count is
    // at least 1, as make_component() requires.
    std::ranges::fill(weights_.all(), 65536 / count);
  }

  int predict(const BitContext& now) override {
    // The row number is masked before it is multiplied, because the count of inputs need not be a
    // power of two. update() trains this same row.
    row_ = weights_.all().subspan(((context + (now.partial_byte & byte_mask_)) & row_mask_) * count_, count_);
    const int* input = &now.predictions[first_];
    int sum = 0;
    // The scale of 65536 is taken off in two shifts of 8. With inputs from -2048 to 2047, even 255
    // products of at most 2^22 then fit in an int.
    for (const int weight : row_) sum += (weight >> 8) * *input++;
    return clamp2k(sum >> 8);
  }

  void update(const BitContext& now, int, int error) override {
    const int scaled_error = (error * rate_) >> 4;
    const int* input = &now.predictions[first_];
    for (int& weight : row_) weight = clamp512k(weight + weight_step(scaled_error, *input++));
  }

 private:
  RefArray<int> weights_;
  std::span<int> row_;
  size_t row_mask_;
  int first_, count_, rate_;
  uint32_t byte_mask_;
};

// ISSE: scales and shifts one input, by amounts learnt for the bit history of the context.
class IndirectRefiner final : public RefPredictorComponent {
 public:
  IndirectRefiner(int size_bits, int input) : histories_(size_bits), input_(input) {
    for (int state = 0; state < 256; ++state) {
      const int suggested = tables_.stretch(tables_.history(state).initial_probability() >> 8);
      // A slope of 65536 would be 1, so the line starts at half the input plus the suggestion:
      // input 200 and suggestion 50 give 150. The clamp limits the suggestion to about 512 either
      // way.
      lines_[state] = {.slope = 32768, .offset = clamp512k(suggested * 1024)};
    }
  }

  int predict(const BitContext& now) override {
    state_ = histories_.look_up(context, now);
    const Line& line = lines_[state_];
    return clamp2k((line.slope * now.predictions[input_] + 64 * line.offset) >> 16);
  }

  void update(const BitContext& now, int bit, int error) override {
    Line& line = lines_[state_];
    line.slope = clamp512k(line.slope + weight_step(error, now.predictions[input_]));
    // The same step as weight_step() would take for a constant input of 256.
    line.offset = clamp512k(line.offset + ((error + 16) >> 5));
    histories_.update(bit, tables_);
  }

 private:
  struct Line {
    int slope;
    int offset;
  };

  HistoryTable histories_;
  std::array<Line, 256> lines_;
  int input_;
  uint8_t state_ = 0;
};

// SSE: maps one input through a curve of 32 counters, learnt for each context.
class Refiner final : public RefPredictorComponent {
 public:
  Refiner(int size_bits, int input, uint32_t start_count, int limit)
      : counters_(kPoints, size_bits), input_(input), count_limit_(4 * limit) {
    for (size_t i = 0; i < counters_.size(); ++i) {
      // The points lie 64 apart from -992 to 992 and start at the probability of their own
      // position, so the untrained curve passes its input through nearly unchanged.
      const uint32_t probability = tables_.squash(static_cast<int>(i % kPoints) * kSpacing - kReach);
      counters_[i] = probability << 17 | start_count;
    }
  }

  int predict(const BitContext& now) override {
    // The highest place is 1983, whose lower point is 30, so the point above it still belongs to
    // the same curve.
    const uint32_t place = std::clamp(now.predictions[input_] + kReach, 0, 2 * kReach - 1);
    const uint32_t below = (context + now.partial_byte) * kPoints + place / kSpacing;
    const uint32_t past_it = place % kSpacing;
    // Only the nearer point is trained. Input 100 is place 1092, which is 4 past point 17; the
    // points count 60 and 4 parts of 64, and point 17 learns.
    nearest_ = below + past_it / (kSpacing / 2);
    const uint32_t interpolated =
        (counters_.wrapped(below) >> 10) * (kSpacing - past_it) + (counters_.wrapped(below + 1) >> 10) * past_it;
    return tables_.stretch(interpolated >> 13);
  }

  void update(const BitContext&, int bit, int) override {
    train_counter(counters_.wrapped(nearest_), bit, count_limit_, tables_);
  }

 private:
  static constexpr int kPoints = 32;
  static constexpr int kSpacing = 64;
  static constexpr int kReach = (kPoints - 1) * kSpacing / 2;

  RefArray<uint32_t> counters_;
  int input_;
  uint32_t count_limit_;
  uint32_t nearest_ = 0;
};

void require(bool holds, const char* otherwise) {
  if (!holds) ref_fail(otherwise);
}

}  // namespace

// An input must have a lower position than the component itself, or it would be read before its
// prediction for this bit exists. At position 0 any component with inputs is therefore refused.
std::unique_ptr<RefPredictorComponent> make_component(const ComponentDescription& description, int position) {
  const auto& p = description.parameters;
  switch (description.type) {
    case ComponentType::kConst:
      return std::make_unique<Constant>(p[0]);
    case ComponentType::kCm:
      require(p[0] <= 32, "max size for CM is 32");
      return std::make_unique<ContextMap>(p[0], p[1]);
    case ComponentType::kIcm:
      require(p[0] <= 26, "max size for ICM is 26");
      return std::make_unique<IndirectContextMap>(p[0]);
    case ComponentType::kMatch:
      require(p[0] <= 32 && p[1] <= 32, "max size for MATCH is 32 32");
      return std::make_unique<MatchModel>(p[0], p[1]);
    case ComponentType::kAvg:
      require(p[0] < position, "AVG j >= i");
      require(p[1] < position, "AVG k >= i");
      return std::make_unique<Average>(p[0], p[1], p[2]);
    case ComponentType::kMix2:
      require(p[0] <= 32, "max size for MIX2 is 32");
      require(p[2] < position, "MIX2 k >= i");
      require(p[1] < position, "MIX2 j >= i");
      return std::make_unique<PairMixer>(p[0], p[1], p[2], p[3], p[4]);
    case ComponentType::kMix:
      require(p[0] <= 32, "max size for MIX is 32");
      require(p[1] < position, "MIX j >= i");
      // The run of inputs must end before this component: at position 5 with first input 2, the
      // count may be 1 to 3.
      require(p[2] >= 1 && p[2] <= position - p[1], "MIX m not in 1..i-j");
      return std::make_unique<Mixer>(p[0], p[1], p[2], p[3], p[4]);
    case ComponentType::kIsse:
      require(p[0] <= 32, "max size for ISSE is 32");
      require(p[1] < position, "ISSE j >= i");
      return std::make_unique<IndirectRefiner>(p[0], p[1]);
    case ComponentType::kSse:
      require(p[0] <= 32, "max size for SSE is 32");
      require(p[1] < position, "SSE j >= i");
      // Also keeps the starting count within the ten low bits of a counter.
      require(p[2] <= 4 * p[3], "SSE start > limit*4");
      return std::make_unique<Refiner>(p[0], p[1], p[2], p[3]);
  }
  ref_fail("Invalid component type");
}

}  // namespace refdecoder
