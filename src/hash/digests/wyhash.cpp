/*
 * Hashes 48-byte stripes in three independent lanes and holds back the last 1 to 48 bytes, because
 * the end of the input is treated differently. The digest folds the lanes together with those held
 * bytes and the total length, and leaves the hasher as it was.
 */
#include "hash/digests/wyhash.h"

#include <algorithm>
#include <utility>

#include "engine/byte_order.h"
#include "foundation/numbers.h"

namespace {

constexpr uint64_t kSecret[4] = {0x95D49A959CA5A395, 0xB4A9716AC94DA695, 0x5635CC6355956559, 0xE1E18E3A9C591DA9};

uint64_t read4(const uint8_t* bytes) { return engine::load_little_endian<uint32_t>(bytes); }
uint64_t read8(const uint8_t* bytes) { return engine::load_little_endian<uint64_t>(bytes); }

uint64_t mix(uint64_t a, uint64_t b) {
  const __uint128_t product = __uint128_t{a} * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t mix_in(uint64_t lane, const uint8_t* bytes, uint64_t secret) {
  return mix(read8(bytes) ^ secret, read8(bytes + 8) ^ lane);
}

// The two words that stand for the end of an input of this length.
std::pair<uint64_t, uint64_t> last_words(const uint8_t* end, uint64_t length) {
  // For inputs over 48 bytes this may reach before the pending bytes: with 5 pending, 11 come from
  // the history kept in front of them.
  if (length > 16) return {read8(end - 16), read8(end - 8)};
  if (length == 0) return {0, 0};
  const uint8_t* start = end - length;
  // A single byte is used three times; three bytes are used once each.
  if (length < 4) return {start[0] << 16 | start[length / 2] << 8 | end[-1], 0};
  // The inset is 0 for 4 to 7 bytes, 4 for 8 to 15 and 8 for 16, so the four reads overlap but
  // cover every byte.
  const size_t inset = length / 8 * 4;
  return {read4(start) << 32 | read4(start + inset), read4(end - 4) << 32 | read4(end - 4 - inset)};
}

}  // namespace

WyHasher::WyHasher() : lanes_{kSecret[0], kSecret[0], kSecret[0]} {}

// Returns the end of the stripes.
const uint8_t* WyHasher::absorb(const uint8_t* stripes, size_t stripe_count) {
  // The history must then stay as it is, and the 16 bytes before stripes may lie outside the
  // caller's buffer.
  if (stripe_count == 0) return stripes;
  auto [first, second, third] = lanes_;
  for (; stripe_count > 0; --stripe_count, stripes += kStripeSize) {
    first = mix_in(first, stripes, kSecret[1]);
    second = mix_in(second, stripes + 16, kSecret[2]);
    third = mix_in(third, stripes + 32, kSecret[3]);
  }
  lanes_ = {first, second, third};
  std::copy(stripes - kHistorySize, stripes, tail_.data());
  return stripes;
}

void WyHasher::update(const void* bytes, size_t count) {
  const auto* next = static_cast<const uint8_t*>(bytes);
  const uint8_t* const end = next + count;
  length_ += count;

  const size_t taken = std::min(count, kStripeSize - pending_size_);
  std::copy_n(next, taken, tail_.data() + kHistorySize + pending_size_);
  pending_size_ += taken;
  // A stripe that is just full still waits, as it may be the last.
  if (taken == count) return;

  absorb(pending(), 1);
  // The -1 leaves at least one byte pending: of 96 remaining bytes, one stripe is absorbed and 48
  // are kept.
  next = absorb(next + taken, (count - taken - 1) / kStripeSize);
  std::copy(next, end, tail_.data() + kHistorySize);
  pending_size_ = end - next;
}

std::string WyHasher::hex_digest() const {
  // Before any stripe is absorbed the lanes are equal, so this gives kSecret[0].
  uint64_t seed = lanes_[0] ^ lanes_[1] ^ lanes_[2];
  for (size_t offset = 0; offset + 16 < pending_size_; offset += 16)
    seed = mix_in(seed, pending() + offset, kSecret[1]);
  const auto [a, b] = last_words(pending() + pending_size_, length_);
  return format_hex64(mix(kSecret[1] ^ length_, mix(a ^ kSecret[1], b ^ seed)));
}
