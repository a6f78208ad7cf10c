#pragma once

#include <array>
#include <cstdint>
#include <string>

// The Shannon entropy of the byte values: 0 bits a byte when all are equal, nearly 8 for random data.
class EntropyMeter {
 public:
  void update(const void* bytes, size_t count);
  // "  7.9998"
  std::string figure() const;

 private:
  std::array<uint64_t, 256> counts_{};
  uint64_t length_ = 0;
};
