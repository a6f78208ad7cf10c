#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/byte_order.h"
#include "engine/cpu_features.h"

namespace engine {

// What SHA-1 and SHA-256 have in common (FIPS 180-4): 64-byte blocks, the padding and a big-endian result.
// `Algorithm` supplies the initial state and the compression function. A copy carries on from the same point.
template <typename Algorithm>
class ShaDigest {
 public:
  static constexpr size_t kDigestSize = sizeof(typename Algorithm::State);
  using Digest = std::array<uint8_t, kDigestSize>;

  ShaDigest() : ShaDigest(CodePath::kFastest) {}
  explicit ShaDigest(CodePath path) : process_blocks_(Algorithm::block_function(path)) {}

  // The digest of one buffer.
  static Digest of(const void* bytes, size_t count) {
    ShaDigest digest;
    digest.write(bytes, count);
    return digest.result();
  }
  static Digest of(std::string_view bytes) { return of(bytes.data(), bytes.size()); }

  void reset() {
    state_ = Algorithm::kInitialState;
    byte_count_ = 0;
  }

  // Hashes the low 8 bits.
  void put(int byte) {
    block_[byte_count_++ % kBlockSize] = static_cast<uint8_t>(byte);
    if (byte_count_ % kBlockSize == 0) process_blocks_(state_, block_.data(), 1);
  }
  void write(const void* bytes, size_t count);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // Bytes hashed since the last reset.
  uint64_t byte_count() const { return byte_count_; }

  // Finishes the hash and resets, so that one object serves for any number of digests in a row.
  Digest result();

 private:
  static constexpr size_t kBlockSize = 64;

  typename Algorithm::BlockFunction process_blocks_;
  typename Algorithm::State state_ = Algorithm::kInitialState;
  uint64_t byte_count_ = 0;
  std::array<uint8_t, kBlockSize> block_{};
};

template <typename Algorithm>
void ShaDigest<Algorithm>::write(const void* bytes, size_t count) {
  if (count == 0) return;
  const auto* next = static_cast<const uint8_t*>(bytes);
  const size_t held = byte_count_ % kBlockSize;
  byte_count_ += count;
  if (held > 0) {
    const size_t taken = std::min(count, kBlockSize - held);
    std::memcpy(block_.data() + held, next, taken);
    if (held + taken < kBlockSize) return;
    process_blocks_(state_, block_.data(), 1);
    next += taken;
    count -= taken;
  }
  const size_t rest = count % kBlockSize;
  process_blocks_(state_, next, count / kBlockSize);
  std::memcpy(block_.data(), next + (count - rest), rest);
}

template <typename Algorithm>
auto ShaDigest<Algorithm>::result() -> Digest {
  const uint64_t bit_count = byte_count_ * 8;
  std::array<uint8_t, kBlockSize + sizeof bit_count> padding{0x80};
  const size_t length_offset = kBlockSize - (byte_count_ + sizeof bit_count) % kBlockSize;
  store_big_endian(&padding[length_offset], bit_count);
  write(padding.data(), length_offset + sizeof bit_count);

  Digest digest;
  for (size_t i = 0; i < state_.size(); ++i) store_big_endian(&digest[4 * i], state_[i]);
  reset();
  return digest;
}

}  // namespace engine
