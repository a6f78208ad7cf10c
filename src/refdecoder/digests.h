#pragma once

#include <array>
#include <cstdint>

#include "refdecoder/bytes.h"

namespace refdecoder {

// What SHA-1 (five words of state) and SHA-256 (eight) have in common: 64-byte blocks and their padding (FIPS 180-4).
template <size_t kWords>
class RefSHA {
 public:
  using Digest = std::array<uint8_t, 4 * kWords>;

  RefSHA() { reset(); }

  void write(Bytes data);
  // The digest of what was written. The object then starts a new message.
  Digest result();

  static Digest of(Bytes data) {
    RefSHA sha;
    sha.write(data);
    return sha.result();
  }

 private:
  static constexpr size_t kBlockSize = 64;

  void reset();

  std::array<uint32_t, kWords> state_;
  std::array<uint8_t, kBlockSize> unfinished_;  // holds the last length_ % kBlockSize bytes
  uint64_t length_;
};

using RefSHA1 = RefSHA<5>;
using RefSHA256 = RefSHA<8>;

extern template class RefSHA<5>;
extern template class RefSHA<8>;

}  // namespace refdecoder
