/*
 * Computes MD5 over a stream. update() passes input through the block buffer, which calls
 * compress() for each full 64-byte block to advance the four state words. hex_digest() pads and
 * finishes a copy, so the original can take more input.
 */
#include "hash/digests/md5.h"

#include <bit>

#include "engine/byte_order.h"
#include "foundation/numbers.h"

namespace {

// The first 32 bits of |sin(i + 1)|.
constexpr uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

// The order in which a round reads the block's 16 words, and the rotations that its steps cycle
// through.
struct Round {
  int first_word;
  int word_stride;
  int rotations[4];
};
constexpr Round kRounds[4] = {
    {0, 1, {7, 12, 17, 22}}, {1, 5, {5, 9, 14, 20}}, {5, 3, {4, 11, 16, 23}}, {0, 7, {6, 10, 15, 21}}};

// Each step must wait for `b`, the result of the one before, so these forms use it as late as they can.
uint32_t add_round_function(int round, uint32_t sum, uint32_t b, uint32_t c, uint32_t d) {
  switch (round) {
    case 0:
      return sum + (d ^ (b & (c ^ d)));
    case 1:
      // The two masked terms never have a bit in common, so adding them equals adding their OR,
      // and only the last one waits for `b`.
      return sum + (c & ~d) + (b & d);
    case 2:
      return sum + (b ^ (c ^ d));
    default:
      return sum + (c ^ (b | ~d));
  }
}

void compress(std::array<uint32_t, 4>& state, const uint8_t* block) {
  // These are copies: `state` keeps the old values, which are added back after the last step.
  auto [a, b, c, d] = state;
#pragma GCC unroll 64
  for (int step = 0; step < 64; ++step) {
    const Round& round = kRounds[step / 16];
    // Step 17 is in the second round and reads word (1 + 5 * 17) % 16 = 6. Counting from step 0
    // does no harm, since 16 strides are a multiple of 16.
    const int word = (round.first_word + round.word_stride * step) % 16;
    const uint32_t input = a + engine::load_little_endian<uint32_t>(block + 4 * word) + kSines[step];
    const uint32_t next = b + std::rotl(add_round_function(step / 16, input, b, c, d), round.rotations[step % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state = {state[0] + a, state[1] + b, state[2] + c, state[3] + d};
}

}  // namespace

void Md5Hasher::update(const void* bytes, size_t count) {
  buffer_.feed(bytes, count, [this](const uint8_t* block) { compress(state_, block); });
}

std::string Md5Hasher::hex_digest() const {
  const uint64_t bit_count = buffer_.total() * 8;
  // Room for the 0x80 byte and the 8-byte length. After 3 bytes this is 61, filling one block;
  // after 60 it is 68, filling a second. It is at most 72, so the array suffices.
  const size_t size = buffer_.padding_size(1 + sizeof bit_count);
  std::array<uint8_t, 2 * kBlockSize> padding{0x80};
  engine::store_little_endian(&padding[size - sizeof bit_count], bit_count);

  // The bit count was taken beforehand because feeding the padding raises the copy's total.
  Md5Hasher padded = *this;
  padded.update(padding.data(), size);
  // The cast keeps the machine's byte order, which on x86 is the little-endian order MD5
  // prescribes.
  return format_hex_bytes(std::bit_cast<std::array<uint8_t, 16>>(padded.state_));
}
