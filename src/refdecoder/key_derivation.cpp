/*
 * Turns a password hash and a salt into a 32-byte key with scrypt. ref_derive_key stretches the
 * input to one 1024-byte block with PBKDF2, sends it through memory_hard_mix and condenses the
 * result with PBKDF2 again. The mixing works on 32-bit words and the hashing on bytes, so the
 * block is converted on both sides.
 */
#include "refdecoder/key_derivation.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "refdecoder/digests.h"

namespace refdecoder {
namespace {

constexpr size_t kCost = 16384;    // N
constexpr size_t kSubBlocks = 16;  // 2r

using SubBlock = std::array<uint32_t, 16>;
using Block = std::array<SubBlock, kSubBlocks>;

// A hash that has taken in the HMAC key.
RefSHA256 keyed_hash(Bytes key, uint8_t pad) {
  std::array<uint8_t, 64> block{};
  for (size_t i = 0; i < block.size(); ++i) block[i] = (i < key.size() ? key[i] : 0) ^ pad;
  RefSHA256 hash;
  hash.write(block);
  return hash;
}

void xor_into(SubBlock& target, const SubBlock& source) {
  for (size_t i = 0; i < target.size(); ++i) target[i] ^= source[i];
}

// Each line uses the word that the line before has just changed, so their order is fixed.
inline void quarter_round(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  b ^= std::rotl(a + d, 7);
  c ^= std::rotl(b + a, 9);
  d ^= std::rotl(c + b, 13);
  a ^= std::rotl(d + c, 18);
}

void salsa20_8(SubBlock& words) {
  SubBlock x = words;
  for (int double_round = 0; double_round < 4; ++double_round) {
    // With the 16 words seen as a 4 by 4 square, the first four calls mix its columns and the next
    // four its rows; four such passes make the eight rounds.
    quarter_round(x[0], x[4], x[8], x[12]);
    quarter_round(x[5], x[9], x[13], x[1]);
    quarter_round(x[10], x[14], x[2], x[6]);
    quarter_round(x[15], x[3], x[7], x[11]);
    quarter_round(x[0], x[1], x[2], x[3]);
    quarter_round(x[5], x[6], x[7], x[4]);
    quarter_round(x[10], x[11], x[8], x[9]);
    quarter_round(x[15], x[12], x[13], x[14]);
  }
  // Adding the input back keeps the rounds from being undone step by step.
  for (size_t i = 0; i < words.size(); ++i) words[i] += x[i];
}

Block block_mix(const Block& input) {
  Block output;
  SubBlock running = input.back();
  for (size_t i = 0; i < kSubBlocks; ++i) {
    xor_into(running, input[i]);
    salsa20_8(running);
    // Sub-blocks 0, 1, 2 and 3 go to places 0, 8, 1 and 9.
    output[i / 2 + (i % 2) * (kSubBlocks / 2)] = running;  // the even ones first
  }
  return output;
}

Block memory_hard_mix(Block block) {
  // Takes 16384 * 1024 bytes, or 16 MiB, for each key derived.
  std::vector<Block> history(kCost);
  for (Block& slot : history) {
    slot = block;
    block = block_mix(block);
  }
  for (size_t step = 0; step < kCost; ++step) {
    // The slot depends on the current data, so the whole history has to be kept until the loop
    // ends.
    const Block& earlier = history[block.back()[0] % kCost];
    for (size_t i = 0; i < kSubBlocks; ++i) xor_into(block[i], earlier[i]);
    block = block_mix(block);
  }
  return block;
}

}  // namespace

void ref_pbkdf2_hmac_sha256(Bytes password, Bytes salt, std::span<uint8_t> output) {
  // Each pass yields 32 bytes: the block above needs 32 passes, the key one. Pieces are numbered
  // from 1, and the whole piece is copied, which is why the output size must be a multiple of 32.
  for (uint32_t number = 1; !output.empty(); ++number) {
    std::array<uint8_t, 4> number_bytes;
    ref_write_u32_be(number, number_bytes.data());
    RefSHA256 inner = keyed_hash(password, 0x36);
    inner.write(salt);
    inner.write(number_bytes);
    RefSHA256 outer = keyed_hash(password, 0x5C);
    outer.write(inner.result());

    const RefSHA256::Digest piece = outer.result();
    std::ranges::copy(piece, output.begin());
    output = output.subspan(piece.size());
  }
}

std::array<uint8_t, 32> ref_derive_key(Bytes password_hash, Bytes salt) {
  std::array<uint8_t, sizeof(Block)> bytes;
  ref_pbkdf2_hmac_sha256(password_hash, salt, bytes);

  Block block;
  // Words are little-endian whatever the processor; bytes 64 to 67 become block[1][0].
  for (size_t i = 0; i < bytes.size() / 4; ++i) block[i / 16][i % 16] = ref_read_u32_le(&bytes[4 * i]);
  block = memory_hard_mix(block);
  for (size_t i = 0; i < bytes.size() / 4; ++i) ref_write_u32_le(block[i / 16][i % 16], &bytes[4 * i]);

  std::array<uint8_t, 32> key;
  // The mixed block takes the place of the salt here, while the password hash is the HMAC key both
  // times.
  ref_pbkdf2_hmac_sha256(password_hash, bytes, key);
  return key;
}

}  // namespace refdecoder
