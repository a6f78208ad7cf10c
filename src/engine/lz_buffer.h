#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/method.h"
#include "engine/streams.h"
#include "engine/transform_encoder.h"

namespace engine {

// Reads a block as its LZ77 codes (lz_codes.h) or its Burrows-Wheeler transform (bwt.h), produced on demand.
class LZBuffer final : public Reader {
 public:
  // The arguments have passed check_arguments, ask for a transform, and have room for the block. The block must stay as
  // it is while this object lives; E8E9, if asked for, is applied to it in place first. Throws "Out of memory".
  LZBuffer(std::span<uint8_t> block, const MethodArguments& arguments);

  int get() override;
  size_t read(char* bytes, size_t count) override;

 private:
  // False once the output has ended.
  bool refill();

  std::unique_ptr<TransformEncoder> encoder_;
  std::span<const uint8_t> unread_;
};

}  // namespace engine
