#pragma once

#include <array>
#include <cstdint>
#include <string>

// wyhash, final version 3, with seed 0 and the secret that its generator derives from seed 0.
class WyHasher {
 public:
  WyHasher();

  void update(const void* bytes, size_t count);
  std::string hex_digest() const;

 private:
  static constexpr size_t kStripeSize = 48;
  static constexpr size_t kHistorySize = 16;

  const uint8_t* absorb(const uint8_t* stripes, size_t stripe_count);
  const uint8_t* pending() const { return tail_.data() + kHistorySize; }

  std::array<uint64_t, 3> lanes_;
  // The last stripe is hashed differently, and its last word may reach back into the stripe before. So this holds the
  // end of the last stripe absorbed, and then up to one whole stripe that waits for more input.
  std::array<uint8_t, kHistorySize + kStripeSize> tail_{};
  size_t pending_size_ = 0;
  uint64_t length_ = 0;
};
