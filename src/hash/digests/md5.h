#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "hash/digests/block_buffer.h"

// MD5 (RFC 1321).
class Md5Hasher {
 public:
  void update(const void* bytes, size_t count);
  // Of the bytes so far; more may follow.
  std::string hex_digest() const;

 private:
  static constexpr size_t kBlockSize = 64;

  std::array<uint32_t, 4> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  BlockBuffer<kBlockSize> buffer_;
};
