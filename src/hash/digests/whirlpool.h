#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hash/digests/block_buffer.h"

// Whirlpool (ISO/IEC 10118-3), over whole bytes.
class WhirlpoolHasher {
 public:
  void update(const void* bytes, size_t count);
  // Of the bytes so far; more may follow.
  std::string hex_digest() const;

 private:
  static constexpr size_t kBlockSize = 64;

  std::array<uint64_t, 8> state_{};
  BlockBuffer<kBlockSize> buffer_;
};
