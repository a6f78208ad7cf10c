/*
 * Turns a password hash and a salt into an archive key, and draws new salts. derive_key looks in a
 * process-wide map and on a miss runs scrypt, which stretches its input to 1024 bytes with PBKDF2,
 * mixes them through a 16 MiB history and condenses the result with PBKDF2 again. The code path
 * matters only to the SHA-256 steps.
 */
#include "engine/key_derivation.h"

#include <algorithm>
#include <bit>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "engine/array.h"
#include "engine/byte_order.h"
#include "engine/error.h"

namespace engine {
namespace {

constexpr size_t kScryptCost = 16384;   // N
constexpr size_t kScryptBlockSize = 8;  // r

using SalsaBlock = std::array<uint32_t, 16>;
using ScryptBlock = std::array<SalsaBlock, 2 * kScryptBlockSize>;

// A hash that has taken in the password as an HMAC key block.
SHA256 keyed_hash(std::span<const uint8_t> password, uint8_t pad, CodePath path) {
  SHA256 hash(path);
  // A short password is extended with zeros to the 64-byte HMAC block, and zero XOR pad is pad
  // itself. Bytes past the 64th would be ignored.
  for (size_t i = 0; i < 64; ++i) hash.put(i < password.size() ? password[i] ^ pad : pad);
  return hash;
}

[[gnu::always_inline]] inline void quarter_round(SalsaBlock& x, int a, int b, int c, int d) {
  x[b] ^= std::rotl(x[a] + x[d], 7);
  x[c] ^= std::rotl(x[b] + x[a], 9);
  x[d] ^= std::rotl(x[c] + x[b], 13);
  x[a] ^= std::rotl(x[d] + x[c], 18);
}

void salsa20_8(SalsaBlock& block) {
  SalsaBlock x = block;
  for (int double_round = 0; double_round < 4; ++double_round) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 5, 9, 13, 1);
    quarter_round(x, 10, 14, 2, 6);
    quarter_round(x, 15, 3, 7, 11);
    quarter_round(x, 0, 1, 2, 3);
    quarter_round(x, 5, 6, 7, 4);
    quarter_round(x, 10, 11, 8, 9);
    quarter_round(x, 15, 12, 13, 14);
  }
  // Adding the input back keeps the rounds from being run in reverse from the output.
  for (size_t i = 0; i < block.size(); ++i) block[i] += x[i];
}

void xor_into(SalsaBlock& block, const SalsaBlock& other) {
  for (size_t i = 0; i < block.size(); ++i) block[i] ^= other[i];
}

ScryptBlock scrypt_block_mix(const ScryptBlock& block) {
  ScryptBlock mixed;
  SalsaBlock running = block.back();
  for (size_t i = 0; i < block.size(); ++i) {
    xor_into(running, block[i]);
    salsa20_8(running);
    // Even results fill the first half and odd ones the second: i = 0, 1, 2, 3 go to 0, 8, 1, 9.
    mixed[i / 2 + i % 2 * kScryptBlockSize] = running;
  }
  return mixed;
}

// ROMix, the step that needs the memory.
ScryptBlock mix_through_memory(ScryptBlock block) {
  Array<ScryptBlock> history(kScryptCost);
  for (size_t i = 0; i < kScryptCost; ++i) {
    history[i] = block;
    block = scrypt_block_mix(block);
  }
  for (size_t i = 0; i < kScryptCost; ++i) {
    // The index comes from the data just mixed, so the entry needed next is unknown until the step
    // before is done.
    const ScryptBlock& earlier = history.masked(block.back()[0]);
    for (size_t j = 0; j < block.size(); ++j) xor_into(block[j], earlier[j]);
    block = scrypt_block_mix(block);
  }
  return block;
}

}  // namespace

void pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt, std::span<uint8_t> out,
                        CodePath path) {
  // A 1024-byte out takes the numbers 1 to 32. With 40 bytes, the first 32 are written and the
  // last 8 stay untouched.
  for (uint32_t number = 1; out.size() >= SHA256::kDigestSize; ++number, out = out.subspan(SHA256::kDigestSize)) {
    std::array<uint8_t, sizeof number> number_bytes;
    store_big_endian(number_bytes.data(), number);
    SHA256 inner = keyed_hash(password, 0x36, path);
    inner.write(salt.data(), salt.size());
    inner.write(number_bytes.data(), number_bytes.size());
    SHA256 outer = keyed_hash(password, 0x5C, path);
    outer.write(inner.result().data(), SHA256::kDigestSize);
    std::ranges::copy(outer.result(), out.begin());
  }
}

Key scrypt(std::span<const uint8_t> password, std::span<const uint8_t> salt, CodePath path) {
  using BlockBytes = std::array<uint8_t, sizeof(ScryptBlock)>;
  BlockBytes bytes;
  pbkdf2_hmac_sha256(password, salt, bytes, path);
  // bit_cast takes the words in the machine's byte order, which on x86 agrees with scrypt's
  // little-endian words.
  bytes = std::bit_cast<BlockBytes>(mix_through_memory(std::bit_cast<ScryptBlock>(bytes)));
  Key key;
  pbkdf2_hmac_sha256(password, bytes, key, path);
  return key;
}

Key derive_key(const SHA256::Digest& password_hash, const Salt& salt) {
  static std::mutex mutex;
  static std::map<std::pair<SHA256::Digest, Salt>, Key> known_keys;

  // Workers start together: the lock makes them wait for one derivation rather than each make its own.
  const std::lock_guard lock(mutex);
  const std::pair inputs(password_hash, salt);
  // If scrypt throws, nothing is stored, and the next call for the pair derives again.
  if (!known_keys.contains(inputs)) known_keys.emplace(inputs, scrypt(password_hash, salt));
  return known_keys.at(inputs);
}

Salt random_salt() {
  Salt salt;
  std::ifstream source("/dev/urandom", std::ios::binary);
  if (!source.read(reinterpret_cast<char*>(salt.data()), salt.size())) throw_engine_error("key generation failed");
  // Flipping the top bit turns 'z' (0x7A) into 0xFA and '7' (0x37) into 0xB7, so neither marker
  // can remain.
  if (salt[0] == 'z' || salt[0] == '7') salt[0] ^= 0x80;
  return salt;
}

}  // namespace engine
