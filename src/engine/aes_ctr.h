#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/cpu_features.h"

namespace engine {

// AES (FIPS 197) in counter mode, at any position of a stream and in any order. Stream bytes 16i to 16i + 15 are
// XORed with the encryption of the IV followed by i as eight big-endian bytes.
// It never changes after construction, so threads may share one.
class AesCtr {
 public:
  static constexpr size_t kIvSize = 8;

  // `key` has 16, 24 or 32 bytes. `iv` points to kIvSize bytes, or is null for zeros.
  explicit AesCtr(std::span<const uint8_t> key, const uint8_t* iv = nullptr, CodePath path = CodePath::kFastest);

  // Encrypts, or decrypts, `count` bytes in place; the first of them is byte `offset` of the stream.
  void xor_keystream(void* bytes, size_t count, uint64_t offset) const;

 private:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kMaxRounds = 14;

  void expand_key(std::span<const uint8_t> key);
  void xor_partial_block(uint8_t* bytes, size_t count, uint64_t offset) const;
  void xor_blocks(uint8_t* bytes, size_t block_count, uint64_t counter) const;
  void xor_blocks_portably(uint8_t* bytes, size_t block_count, uint64_t counter) const;

  // Words are little-endian throughout, so that in memory they are the bytes that AES-NI expects.
  alignas(kBlockSize) std::array<uint32_t, 4 * (kMaxRounds + 1)> round_keys_{};
  size_t rounds_;
  uint64_t iv_;
  bool use_aes_ni_;
};

}  // namespace engine
