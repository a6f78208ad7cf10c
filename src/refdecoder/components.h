#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "refdecoder/block_header.h"
#include "refdecoder/tables.h"

namespace refdecoder {

// What the components of a model know about the bit that comes next.
struct BitContext {
  // The bits of the current byte so far, behind a leading 1.
  uint32_t partial_byte = 1;
  // The same in nine bits: the low four hold the current nibble so far, behind a leading 1; the upper five are zero
  // in the first nibble, and hold that nibble behind a leading 1 in the second.
  uint32_t nibbles = 1;
  // The stretched prediction of each component that has had its turn.
  std::array<int, 256> predictions{};

  bool starts_nibble() const { return (nibbles & 15) == 1; }
};

// One stage of a model. Calls of predict() and update() alternate.
class RefPredictorComponent {
 public:
  virtual ~RefPredictorComponent() = default;

  // The stretched probability that the next bit is 1.
  virtual int predict(const BitContext& now) = 0;
  // Learns the bit. `error` is by how much the component's own prediction fell short of it, as a probability.
  virtual void update(const BitContext& /*now*/, int /*bit*/, int /*error*/) {}

  // What the context program computed for this component from the bytes so far.
  uint32_t context = 0;

 protected:
  const ModelTables& tables_ = ModelTables::instance();
};

// The component at the given position of a model. Fails when a size is too large or an input does not come earlier.
std::unique_ptr<RefPredictorComponent> make_component(const ComponentDescription& description, int position);

}  // namespace refdecoder
