/*
 * Sorts all suffixes when the encoder is built, then computes the output piece by piece from the
 * block and the suffix array. Each piece lies in piece_ and is overwritten by the next call; an
 * empty one marks the end.
 */
#include "engine/bwt.h"

#include <algorithm>
#include <array>

#include "engine/array.h"
#include "engine/suffix_array.h"

namespace engine {
namespace {

class BwtEncoder final : public TransformEncoder {
 public:
  explicit BwtEncoder(std::span<const uint8_t> block) : block_(block) { build_suffix_array(block, suffixes_); }

  std::span<const uint8_t> next_piece() override {
    const size_t count = std::min(piece_.size(), 1 + block_.size() + sizeof index_ - position_);
    for (size_t i = 0; i < count; ++i) piece_[i] = output_byte(position_ + i);
    position_ += count;
    return {piece_.data(), count};
  }

 private:
  static constexpr uint8_t kPlaceholder = 255;

  // Positions must come in ascending order, because index_ is found on the way and put out last.
  // With a block of 3 bytes, positions 4 to 7 give its bytes from the lowest up.
  uint8_t output_byte(size_t position) {
    if (position == 0) return block_.empty() ? kPlaceholder : block_.back();
    if (position > block_.size()) return static_cast<uint8_t>(index_ >> 8 * (position - block_.size() - 1));
    if (const uint32_t suffix = suffixes_[position - 1]; suffix > 0) return block_[suffix - 1];
    index_ = static_cast<uint32_t>(position);
    return kPlaceholder;
  }

  std::span<const uint8_t> block_;
  Array<uint32_t> suffixes_;
  size_t position_ = 0;
  uint32_t index_ = 0;
  std::array<uint8_t, kPieceSize> piece_;
};

}  // namespace

std::unique_ptr<TransformEncoder> make_bwt_encoder(std::span<const uint8_t> block) {
  return std::make_unique<BwtEncoder>(block);
}

}  // namespace engine
