#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

// Produces the transformed form of one block piece by piece, so that it is never held whole.
class TransformEncoder {
 public:
  virtual ~TransformEncoder() = default;
  // Valid until the next call. Empty at the end, and ever after.
  virtual std::span<const uint8_t> next_piece() = 0;

 protected:
  static constexpr size_t kPieceSize = 16384;  // roughly
};

}  // namespace engine
