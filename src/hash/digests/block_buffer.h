#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Cuts a stream into the fixed-size blocks of a hash function, copying only what straddles two pieces.
template <size_t kSize>
class BlockBuffer {
 public:
  // Calls process(block) for each block that these bytes complete.
  template <typename Process>
  void feed(const void* data, size_t count, Process process) {
    if (count == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t held = pending();
    total_ += count;
    if (held > 0) {
      const size_t taken = std::min(count, kSize - held);
      std::memcpy(block_.data() + held, bytes, taken);
      if (held + taken < kSize) return;
      process(block_.data());
      bytes += taken;
      count -= taken;
    }
    for (; count >= kSize; bytes += kSize, count -= kSize) process(bytes);
    std::memcpy(block_.data(), bytes, count);
  }

  uint64_t total() const { return total_; }
  size_t pending() const { return total_ % kSize; }
  // The length of a padding of at least `least` bytes that ends a block.
  size_t padding_size(size_t least) const { return least + (kSize - (pending() + least) % kSize) % kSize; }

 private:
  std::array<uint8_t, kSize> block_{};
  uint64_t total_ = 0;
};
