#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hash/digests/block_buffer.h"

// SHA3-256 (FIPS 202).
class Sha3Hasher {
 public:
  void update(const void* bytes, size_t count);
  // Of the bytes so far; more may follow.
  std::string hex_digest() const;

 private:
  static constexpr size_t kBlockSize = 136;

  std::array<uint64_t, 25> state_{};
  BlockBuffer<kBlockSize> buffer_;
};
