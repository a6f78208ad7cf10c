#pragma once

#include <array>
#include <cstdint>
#include <string>

// The Nilsimsa code, in which similar inputs differ by few bits: it tells which classes of three nearby bytes are
// more frequent than average.
class NilsimsaHasher {
 public:
  void update(const void* bytes, size_t count);
  // The 32 bytes of the code in hex, last byte first, and then that text in hex once more: 128 digits.
  std::string hex_digest() const;

 private:
  std::array<uint64_t, 256> counts_{};
  uint32_t window_ = 0;  // the last four bytes, the latest lowest
  uint64_t length_ = 0;
};
