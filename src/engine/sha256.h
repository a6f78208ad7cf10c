/*
 * Supplies ShaDigest with the state type, starting value and compression function that make it
 * SHA-256.
 */
#pragma once

#include "engine/sha_digest.h"

namespace engine {

struct Sha256Algorithm {
  using State = std::array<uint32_t, 8>;
  using BlockFunction = void (*)(State& state, const uint8_t* blocks, size_t block_count);

  static constexpr State kInitialState = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                          0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  // ShaDigest calls this once, in its constructor, and keeps the pointer across resets.
  static BlockFunction block_function(CodePath path);
};

// SHA-256. Its Digest is 32 bytes.
class SHA256 : public ShaDigest<Sha256Algorithm> {
 public:
  using ShaDigest::ShaDigest;
};

}  // namespace engine
