/*
 * Turns a block's model into machine code and the tables that code works on. init_model checks the
 * component arguments, translates the components if they differ from those of the previous model,
 * then fills each component's tables and puts their addresses into state_. The generated code gets
 * nothing but state_ and the bit, so whatever it needs must be there before the first prediction.
 * After every eighth bit finish_byte runs the HCOMP program and stores the new contexts in state_.
 */
#include "engine/bit_predictor.h"

#include <algorithm>
#include <string_view>

#include "engine/error.h"
#include "engine/predictor_tables.h"

namespace engine {
namespace {

constexpr int kMaxBits = 32;
constexpr int kMaxIcmBits = 26;
constexpr size_t kSlotBytesPerContext = 64;
constexpr size_t kSseCountersPerContext = 32;

void require(bool condition, std::string_view complaint) {
  if (!condition) throw_engine_error(complaint);
}

// The generated code relies on these checks to stay inside its tables.
void check_arguments(const ComponentRecord& record, int index) {
  const auto& arguments = record.arguments;
  // The first argument is a table size for all types but kConst, where it is a value, and kAvg,
  // where it names an input. A component may take input only from those before it, hence the
  // comparisons with `index`.
  const int bits = arguments[0];
  switch (record.type) {
    case ComponentType::kConst:
      return;
    case ComponentType::kCm:
      return require(bits <= kMaxBits, "max size for CM is 32");
    case ComponentType::kIcm:
      return require(bits <= kMaxIcmBits, "max size for ICM is 26");
    case ComponentType::kMatch:
      return require(bits <= kMaxBits && arguments[1] <= kMaxBits, "max size for MATCH is 32 32");
    case ComponentType::kAvg:
      require(arguments[0] < index, "AVG j >= i");
      return require(arguments[1] < index, "AVG k >= i");
    case ComponentType::kMix2:
      require(bits <= kMaxBits, "max size for MIX2 is 32");
      require(arguments[2] < index, "MIX2 k >= i");
      return require(arguments[1] < index, "MIX2 j >= i");
    case ComponentType::kMix:
      require(bits <= kMaxBits, "max size for MIX is 32");
      require(arguments[1] < index, "MIX j >= i");
      // The inputs are the m components from j on, so component 5 with j = 2 can mix at most
      // three: 2, 3 and 4. The lower bound also keeps init_tables from dividing 65536 by zero.
      return require(arguments[2] >= 1 && arguments[2] <= index - arguments[1], "MIX m not in 1..i-j");
    case ComponentType::kIsse:
      require(bits <= kMaxBits, "max size for ISSE is 32");
      return require(arguments[1] < index, "ISSE j >= i");
    case ComponentType::kSse:
      require(bits <= kMaxBits, "max size for SSE is 32");
      require(arguments[1] < index, "SSE j >= i");
      return require(arguments[2] <= 4 * arguments[3], "SSE start > limit*4");
  }
  // Each case above returns, so only a type value without a case gets here.
  throw_engine_error("unknown component type");
}

// Hashed contexts land all over a table.
template <typename T>
void allocate(Array<T>& array, size_t count, int doublings) {
  array.resize(count, doublings);
  array.prefer_huge_pages();
}

template <typename T>
void allocate_filled(Array<T>& array, size_t count, int doublings, T value) {
  allocate(array, count, doublings);
  std::fill_n(array.data(), array.size(), value);
}

void init_icm_entries(Array<uint32_t>& probabilities) {
  const BitHistoryTable& states = predictor_tables().states;
  // There is one probability per bit-history state, not per context, so this size does not depend
  // on the component's size argument.
  probabilities.resize(states.size());
  std::ranges::transform(states, probabilities.data(), &BitHistory::init_p);
}

// Half of the input, and a bias towards what the bit history says.
void init_isse_entries(Array<uint32_t>& weights) {
  const PredictorTables& constants = predictor_tables();
  weights.resize(2 * constants.states.size());
  for (size_t state = 0; state < constants.states.size(); ++state) {
    const int guess = constants.stretch(static_cast<int>(constants.states[state].init_p() >> 8));
    // Each state has two neighbouring weights: the input's, on a scale where 65536 is the whole,
    // and the bias. A guess of 512 would give 524288 and is clamped to 524287; a negative bias is
    // stored in two's complement.
    weights[2 * state] = 1 << 15;
    weights[2 * state + 1] = std::clamp(guess * 1024, -(1 << 19), (1 << 19) - 1);
  }
}

// Every context starts by passing its input on unchanged.
void init_sse_entries(Array<uint32_t>& counters, int bits, uint32_t start_count) {
  std::array<uint32_t, kSseCountersPerContext> row;
  for (int i = 0; i < std::ssize(row); ++i) {
    // The 32 counters stand for inputs 64 apart, from -992 to 992: i = 15 gives -32 and i = 16
    // gives 32. The shift leaves the low 17 bits to the count.
    row[i] = (static_cast<uint32_t>(predictor_tables().squash(i * 64 - 992)) << 17) + start_count;
  }
  allocate(counters, row.size(), bits);
  for (size_t i = 0; i < counters.size(); i += row.size()) std::ranges::copy(row, &counters[i]);
}

}  // namespace

void BitPredictor::init_model(const ModelHeader& model) {
  machine_.init_machine(model.hcomp, model.hh, model.hm, static_cast<int>(model.components.size()));
  const std::vector<ComponentRecord>& records = model.components;
  for (int i = 0; i < std::ssize(records); ++i) check_arguments(records[i], i);

  // Blocks with equal components share one translation. If compile_to_x86 throws, code_ and
  // translated_ are both still the old ones and match each other.
  if (records != translated_) {
    tables_.clear();
    code_ = model.is_modeled() ? compile_to_x86(records) : ExecutableCode();
    translated_ = records;
  }
  if (!model.is_modeled()) return;

  state_ = {};
  tables_.resize(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    ComponentTables& tables = tables_[i];
    init_tables(records[i], tables);
    // Taken only after init_tables, because sizing an array can change where its data lies.
    state_.components[i] = {tables.entries.data(), tables.slots.data(), tables.weights16.data()};
    // A constant has no tables, only this output, which must be set again for each block since
    // state_ was just cleared. Argument 128 gives 0, 0 gives -512 and 255 gives 508.
    if (records[i].type == ComponentType::kConst) state_.outputs[i] = (records[i].arguments[0] - 128) * 4;
  }
}

void BitPredictor::init_tables(const ComponentRecord& record, ComponentTables& tables) {
  const int bits = record.arguments[0];
  switch (record.type) {
    case ComponentType::kConst:
    case ComponentType::kAvg:
      return;
    case ComponentType::kCm:
      return allocate_filled<uint32_t>(tables.entries, 1, bits, 1u << 31);
    case ComponentType::kIcm:
      allocate(tables.slots, kSlotBytesPerContext, bits);
      return init_icm_entries(tables.entries);
    case ComponentType::kMatch:
      allocate(tables.entries, 1, bits);
      allocate(tables.slots, 1, record.arguments[1]);
      tables.slots[0] = 1;
      return;
    case ComponentType::kMix2:
      return allocate_filled<uint16_t>(tables.weights16, 1, bits, 1 << 15);
    case ComponentType::kMix:
      // Equal shares of 65536, rounded down: three inputs start with 21845 each.
      return allocate_filled<uint32_t>(tables.entries, record.arguments[2], bits, 65536 / record.arguments[2]);
    case ComponentType::kIsse:
      allocate(tables.slots, kSlotBytesPerContext, bits);
      return init_isse_entries(tables.entries);
    case ComponentType::kSse:
      return init_sse_entries(tables.entries, bits, record.arguments[2]);
  }
}

// update_bit has already removed the leading 1 that marks how many bits have come: after the bits
// 01000001 the partial byte is 321 and `byte` is 65. The contexts are copied after the run because
// the program computes them from this byte. Both markers go back to 1, which stands for no bits
// yet.
void BitPredictor::finish_byte(uint32_t byte) {
  machine_.run(byte);
  state_.partial_byte = state_.nibble_state = 1;
  for (size_t i = 0; i < translated_.size(); ++i) state_.contexts[i] = machine_.h(i);
}

}  // namespace engine
