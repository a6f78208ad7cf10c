#pragma once

#include "engine/sha_digest.h"

namespace engine {

struct Sha1Algorithm {
  using State = std::array<uint32_t, 5>;
  using BlockFunction = void (*)(State& state, const uint8_t* blocks, size_t block_count);

  static constexpr State kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  static BlockFunction block_function(CodePath path);
};

// SHA-1, which names every fragment and checks every segment. Its Digest is 20 bytes.
class SHA1 : public ShaDigest<Sha1Algorithm> {
 public:
  using ShaDigest::ShaDigest;
};

}  // namespace engine
