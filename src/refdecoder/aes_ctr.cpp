/*
 * Implements AES-256 in counter mode with tables that are computed at compile time. The
 * constructor expands the key into the round keys, encrypt_block runs the 14 rounds on one block,
 * and xor_keystream applies the encrypted counters to a buffer. Only the forward cipher is needed,
 * since applying the same keystream twice restores the data. Both working methods are const and
 * keep no position, so calls may come in any order of offsets.
 */
#include "refdecoder/aes_ctr.h"

#include <algorithm>
#include <bit>

#include "refdecoder/bytes.h"

namespace refdecoder {
namespace {

// Multiplication by 2 in the cipher's field of 256 elements.
constexpr uint8_t doubled(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ (x & 0x80 ? 0x1B : 0)); }

// The powers of 3 run through all 255 nonzero field elements, so each gets its entry exactly once.
// Zero has no inverse and is set by hand.
constexpr std::array<uint8_t, 256> kSubstitution = [] {
  std::array<uint8_t, 255> powers_of_three = {1};
  for (size_t i = 1; i < 255; ++i) powers_of_three[i] = powers_of_three[i - 1] ^ doubled(powers_of_three[i - 1]);

  std::array<uint8_t, 256> box = {0x63};
  for (size_t i = 0; i < 255; ++i) {
    // The inverse of 3^i is 3^(255 - i); the remainder maps i = 0 to itself, as 1 is its own
    // inverse.
    const uint8_t inverse = powers_of_three[(255 - i) % 255];
    uint8_t mapped = 0x63;
    // For the inverse 1 the five rotations combine to 0x1F, and 0x63 ^ 0x1F makes 0x7C the entry
    // of 1.
    for (int turn = 0; turn < 5; ++turn) mapped ^= std::rotl(inverse, turn);
    box[powers_of_three[i]] = mapped;
  }
  return box;
}();

// What a byte of each row adds to its column, substituted and mixed.
constexpr auto kMixedColumn = [] {
  std::array<std::array<uint32_t, 256>, 4> columns{};
  for (size_t byte = 0; byte < 256; ++byte) {
    const uint32_t once = kSubstitution[byte];
    const uint32_t twice = doubled(kSubstitution[byte]);
    const uint32_t column = twice << 24 | once << 16 | once << 8 | (twice ^ once);
    // Row 0 contributes the factors 2, 1, 1, 3 from top to bottom. Each further row turns them
    // down by one, so row 1 has 3, 2, 1, 1.
    for (int row = 0; row < 4; ++row) columns[row][byte] = std::rotr(column, 8 * row);
  }
  return columns;
}();

// Row 0 is the top byte, to match the big-endian columns.
constexpr uint8_t row_of(uint32_t column, size_t row) { return static_cast<uint8_t>(column >> (24 - 8 * row)); }

uint32_t substituted(uint32_t column) {
  uint32_t result = 0;
  for (size_t row = 0; row < 4; ++row) result = result << 8 | kSubstitution[row_of(column, row)];
  return result;
}

// One column of a round's result, from the columns that its four rows are shifted in from.
inline uint32_t mixed(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
  return kMixedColumn[0][row_of(first, 0)] ^ kMixedColumn[1][row_of(second, 1)] ^ kMixedColumn[2][row_of(third, 2)] ^
         kMixedColumn[3][row_of(fourth, 3)];
}

// The same for the last round, which does not mix.
inline uint32_t unmixed(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) {
  return substituted((first & 0xFF000000) | (second & 0xFF0000) | (third & 0xFF00) | (fourth & 0xFF));
}

}  // namespace

RefAesCtr::RefAesCtr(std::span<const uint8_t, 32> key, std::span<const uint8_t, 8> iv)
    : iv_{ref_read_u32_be(&iv[0]), ref_read_u32_be(&iv[4])} {
  for (size_t i = 0; i < 8; ++i) round_keys_[i] = ref_read_u32_be(&key[4 * i]);
  for (size_t i = 8; i < round_keys_.size(); ++i) {
    uint32_t word = round_keys_[i - 1];
    // Every fourth word is substituted. Every eighth is also rotated and gets a round constant:
    // 0x01000000 for word 8, 0x02000000 for word 16. Rotating after the substitution is
    // equivalent, since that works byte by byte.
    if (i % 4 == 0) word = substituted(word);
    if (i % 8 == 0) word = std::rotl(word, 8) ^ (0x01000000u << (i / 8 - 1));
    round_keys_[i] = round_keys_[i - 8] ^ word;
  }
}

std::array<uint8_t, 16> RefAesCtr::encrypt_block(Block block) const {
  for (size_t i = 0; i < 4; ++i) block[i] ^= round_keys_[i];
  for (size_t round = 1; round < kRounds; ++round) {
    const uint32_t* key = &round_keys_[4 * round];
    // Copies the columns, because each new column needs all four old ones.
    const auto [a, b, c, d] = block;
    block = {mixed(a, b, c, d) ^ key[0], mixed(b, c, d, a) ^ key[1], mixed(c, d, a, b) ^ key[2],
             mixed(d, a, b, c) ^ key[3]};
  }
  std::array<uint8_t, 16> output;
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t column = unmixed(block[i], block[(i + 1) % 4], block[(i + 2) % 4], block[(i + 3) % 4]);
    ref_write_u32_be(column ^ round_keys_[4 * kRounds + i], &output[4 * i]);
  }
  return output;
}

void RefAesCtr::xor_keystream(std::span<uint8_t> buffer, uint64_t offset) const {
  while (!buffer.empty()) {
    const uint64_t counter = offset / 16;
    const auto keystream =
        encrypt_block({iv_[0], iv_[1], static_cast<uint32_t>(counter >> 32), static_cast<uint32_t>(counter)});
    // Only the first block can start in the middle. For offset 35 and 40 bytes, block 2 supplies
    // 13 bytes from its byte 3, block 3 all 16 and block 4 the last 11.
    const size_t first = offset % 16;
    const size_t count = std::min(keystream.size() - first, buffer.size());
    for (size_t i = 0; i < count; ++i) buffer[i] ^= keystream[first + i];
    buffer = buffer.subspan(count);
    offset += count;
  }
}

}  // namespace refdecoder
