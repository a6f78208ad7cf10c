#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace refdecoder {

// AES-256 (FIPS 197) in counter mode. The keystream byte for offset x is byte x % 16 of the cipher of the IV followed
// by x / 16 as a big-endian 64-bit number.
class RefAesCtr {
 public:
  using Block = std::array<uint32_t, 4>;  // four big-endian columns

  RefAesCtr(std::span<const uint8_t, 32> key, std::span<const uint8_t, 8> iv);

  std::array<uint8_t, 16> encrypt_block(Block block) const;
  // Enciphers or deciphers bytes that stand at the given offset of the file.
  void xor_keystream(std::span<uint8_t> buffer, uint64_t offset) const;

 private:
  static constexpr size_t kRounds = 14;

  std::array<uint32_t, 4 * (kRounds + 1)> round_keys_;
  std::array<uint32_t, 2> iv_;
};

}  // namespace refdecoder
