/*
 * Encrypts or decrypts a byte range by XORing it with an AES keystream computed from the block
 * number. The tables are built at compile time, and the constructor expands the key once for both
 * code paths. xor_keystream splits a range into a partial first block, whole blocks and a partial
 * last one; xor_blocks then picks AES instructions or the table-driven rounds. Both paths must
 * give identical bytes, as data written by one may be read by the other.
 */
#include "engine/aes_ctr.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "engine/byte_order.h"

namespace engine {
namespace {

// Multiplication by x in GF(2^8).
constexpr uint8_t times_two(uint8_t value) { return static_cast<uint8_t>(value << 1 ^ (value >> 7) * 0x1B); }

// Each byte's inverse in GF(2^8), found through the powers of the generator 3, under the affine map of AES.
constexpr std::array<uint8_t, 256> kSbox = [] {
  std::array<uint8_t, 255> powers{1};
  // Times 3 is the value XORed with its double, so the powers run 1, 3, 5 and on through the 255
  // nonzero bytes.
  for (size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] ^ times_two(powers[i - 1]);
  // Zero is no power of 3 and has no inverse, so its entry is set directly.
  std::array<uint8_t, 256> sbox{0x63};
  for (size_t i = 0; i < powers.size(); ++i) {
    // The inverse of 3^i is 3^(255 - i); the modulo maps i = 0 back to index 0, as 1 is its own
    // inverse.
    const uint8_t inverse = powers[(255 - i) % 255];
    sbox[powers[i]] = 0x63;
    for (int turn = 0; turn < 5; ++turn) sbox[powers[i]] ^= std::rotl(inverse, turn);
  }
  return sbox;
}();

// SubBytes and MixColumns of a byte in row 0; the other rows are rotations of it.
constexpr std::array<uint32_t, 256> kRoundTable = [] {
  std::array<uint32_t, 256> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    const uint32_t once = kSbox[i];
    const uint32_t twice = times_two(kSbox[i]);
    // The factors 2, 1, 1, 3 from the low byte up. Entry 0 comes from 0x63: twice is 0xC6 and
    // three times 0xA5, which gives 0xA56363C6.
    table[i] = twice | once << 8 | once << 16 | (once ^ twice) << 24;
  }
  return table;
}();

using Columns = std::array<uint32_t, 4>;

uint32_t substitute_word(uint32_t word) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) result |= uint32_t{kSbox[word >> shift & 0xFF]} << shift;
  return result;
}

// The last AES round leaves out MixColumns and so uses the plain S-box. The result goes to a
// separate array because each new column reads bytes from all four old ones.
template <bool kMixColumns>
Columns run_round(const Columns& state, const uint32_t* round_key) {
  Columns next;
#pragma GCC unroll 4
  for (int column = 0; column < 4; ++column) {
    next[column] = round_key[column];
#pragma GCC unroll 4
    for (int row = 0; row < 4; ++row) {
      // Taking row r from column + r is ShiftRows; the rotation below then moves the table entry
      // to its row.
      const uint8_t byte = static_cast<uint8_t>(state[(column + row) % 4] >> 8 * row);
      next[column] ^= std::rotl(kMixColumns ? kRoundTable[byte] : uint32_t{kSbox[byte]}, 8 * row);
    }
  }
  return next;
}

// Several blocks at once hide the latency of the AES instructions.
template <int kLanes>
[[gnu::target("aes,sse4.1")]] void xor_lanes_with_aes_ni(const __m128i* round_keys, size_t rounds, uint64_t iv,
                                                         uint64_t counter, uint8_t* bytes) {
  __m128i lanes[kLanes];
#pragma GCC unroll 8
  // The IV fills the low eight bytes and the counter the high eight. Its bytes are swapped so that
  // block 1 ends in the byte 1, as the stream's big-endian counter requires.
  for (int i = 0; i < kLanes; ++i) lanes[i] = _mm_xor_si128(_mm_set_epi64x(swap_bytes(counter + i), iv), round_keys[0]);
  for (size_t round = 1; round < rounds; ++round) {
#pragma GCC unroll 8
    for (int i = 0; i < kLanes; ++i) lanes[i] = _mm_aesenc_si128(lanes[i], round_keys[round]);
  }
#pragma GCC unroll 8
  for (int i = 0; i < kLanes; ++i) {
    auto* block = reinterpret_cast<__m128i*>(bytes) + i;
    // The data may start at any address, so it needs unaligned loads and stores.
    _mm_storeu_si128(block, _mm_xor_si128(_mm_loadu_si128(block), _mm_aesenclast_si128(lanes[i], round_keys[rounds])));
  }
}

}  // namespace

AesCtr::AesCtr(std::span<const uint8_t> key, const uint8_t* iv, CodePath path)
    : rounds_(key.size() / 4 + 6),
      iv_(iv != nullptr ? load_little_endian<uint64_t>(iv) : 0),
      use_aes_ni_(path == CodePath::kFastest && cpu_features().aes) {
  // Keys of 16, 24 and 32 bytes give 10, 12 and 14 rounds. Other lengths must be refused before
  // expand_key copies the key into its fixed array.
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) throw std::invalid_argument("bad AES key length");
  expand_key(key);
}

void AesCtr::expand_key(std::span<const uint8_t> key) {
  const size_t key_words = key.size() / 4;
  std::memcpy(round_keys_.data(), key.data(), key.size());
  uint8_t round_constant = 1;
  // Four words for each round and four more for the start: 44 for a 16-byte key, and 60, the full
  // array, for a 32-byte one.
  for (size_t i = key_words; i < 4 * (rounds_ + 1); ++i) {
    uint32_t word = round_keys_[i - 1];
    if (i % key_words == 0) {
      // With little-endian words, a right rotation by 8 is the standard's RotWord, and the
      // constant belongs in the low byte.
      word = substitute_word(std::rotr(word, 8)) ^ round_constant;
      round_constant = times_two(round_constant);
    } else if (key_words == 8 && i % key_words == 4) {
      word = substitute_word(word);
    }
    round_keys_[i] = round_keys_[i - key_words] ^ word;
  }
}

void AesCtr::xor_keystream(void* bytes, size_t count, uint64_t offset) const {
  auto* start = static_cast<uint8_t*>(bytes);
  // The unsigned negation gives the distance to the next block boundary. At offset 20 with 50
  // bytes, the head is 12 bytes, blocks 2 and 3 follow, and the tail is 6 bytes at offset 64. With
  // only 5 bytes, the head takes them all.
  const size_t head = std::min<size_t>(count, -offset % kBlockSize);
  const size_t tail = (count - head) % kBlockSize;
  xor_partial_block(start, head, offset);
  xor_blocks(start + head, (count - head) / kBlockSize, (offset + head) / kBlockSize);
  xor_partial_block(start + (count - tail), tail, offset + (count - tail));
}

// The range must stay within one block. XORing a zeroed block yields the bare keystream, of which
// the needed part is applied.
void AesCtr::xor_partial_block(uint8_t* bytes, size_t count, uint64_t offset) const {
  if (count == 0) return;
  std::array<uint8_t, kBlockSize> keystream{};
  xor_blocks(keystream.data(), 1, offset / kBlockSize);
  for (size_t i = 0; i < count; ++i) bytes[i] ^= keystream[offset % kBlockSize + i];
}

void AesCtr::xor_blocks(uint8_t* bytes, size_t block_count, uint64_t counter) const {
  // The instructions below exist only on some processors, so this test has to come first.
  if (!use_aes_ni_) return xor_blocks_portably(bytes, block_count, counter);
  constexpr int kLanes = 8;
  const auto* keys = reinterpret_cast<const __m128i*>(round_keys_.data());
  size_t i = 0;
  // 19 blocks run as two batches of eight and then three single ones.
  for (; i + kLanes <= block_count; i += kLanes) {
    xor_lanes_with_aes_ni<kLanes>(keys, rounds_, iv_, counter + i, bytes + i * kBlockSize);
  }
  for (; i < block_count; ++i) xor_lanes_with_aes_ni<1>(keys, rounds_, iv_, counter + i, bytes + i * kBlockSize);
}

void AesCtr::xor_blocks_portably(uint8_t* bytes, size_t block_count, uint64_t counter) const {
  for (; block_count > 0; --block_count, ++counter, bytes += kBlockSize) {
    // Lays out the same 16 bytes as the vector path: the IV, then the swapped counter.
    auto state = std::bit_cast<Columns>(std::array<uint64_t, 2>{iv_, swap_bytes(counter)});
    for (size_t column = 0; column < 4; ++column) state[column] ^= round_keys_[column];
    for (size_t round = 1; round < rounds_; ++round) state = run_round<true>(state, &round_keys_[4 * round]);
    state = run_round<false>(state, &round_keys_[4 * rounds_]);
    for (size_t column = 0; column < 4; ++column) {
      store_little_endian(bytes + 4 * column, load_little_endian<uint32_t>(bytes + 4 * column) ^ state[column]);
    }
  }
}

}  // namespace engine
