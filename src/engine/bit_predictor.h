#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/array.h"
#include "engine/executable_code.h"
#include "engine/model_header.h"
#include "engine/predictor_translator.h"
#include "engine/zpaql.h"

namespace engine {

// The context-mixing model of a block: its components predict each bit, and after each byte its HCOMP program gives
// them new contexts. For a model with components, predict_bit and update_bit alternate, from a byte's top bit down.
class BitPredictor {
 public:
  // Starts afresh. Throws the engine error for arguments out of range; the object is then good only for this call.
  void init_model(const ModelHeader& model);

  // The probability that the next bit is 1, scaled by 2^15.
  int predict_bit() { return code_.entry<PredictFunction>(kPredictEntry)(&state_); }

  MachineWork context_work() const { return machine_.work(); }

  void update_bit(int bit) {
    code_.entry<UpdateFunction>(kUpdateEntry)(&state_, bit);
    const uint32_t partial_byte = 2 * state_.partial_byte + bit;
    if (partial_byte >= 256) return finish_byte(partial_byte - 256);
    const uint32_t nibble = state_.nibble_state & 15;
    state_.partial_byte = partial_byte;
    state_.nibble_state = nibble >= 8 ? partial_byte * 16 + 1 : state_.nibble_state + nibble + bit;
  }

 private:
  struct ComponentTables {
    Array<uint32_t> entries;
    Array<uint8_t> slots;
    Array<uint16_t> weights16;
  };

  static void init_tables(const ComponentRecord& record, ComponentTables& tables);
  void finish_byte(uint32_t byte);

  PredictorState state_;
  std::deque<ComponentTables> tables_;
  ZPAQL machine_;
  // Kept for as long as the blocks have the same components.
  ExecutableCode code_;
  std::vector<ComponentRecord> translated_;
};

}  // namespace engine
