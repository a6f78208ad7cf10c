/*
 * Checks the hashes, the AES counter mode and the key derivation against published or
 * independently made values. The parameterized tests run once on the fastest code path and once on
 * the portable one, so both must give the same known answers. The two tests at the end take no
 * path and look at derived keys and random salts.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/aes_ctr.h"
#include "engine/engine_support.h"
#include "engine/key_derivation.h"
#include "engine/sha1.h"
#include "engine/sha256.h"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

std::string hex(std::span<const uint8_t> bytes) {
  std::string text;
  // The high half of each byte comes first, in lower case, to match the expected strings.
  for (const uint8_t byte : bytes) text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
  return text;
}

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
Bytes from_hex(std::string_view digits) { return bytes_of(unhex(digits)); }

class Cryptography : public testing::TestWithParam<CodePath> {};

INSTANTIATE_TEST_SUITE_P(, Cryptography, testing::Values(CodePath::kFastest, CodePath::kPortable),
                         [](const auto& test) { return test.param == CodePath::kFastest ? "Fastest" : "Portable"; });

// The same two objects hash every message, so result() must leave them ready for a new one;
// byte_count() is read before it for that reason. With the padding byte and the 8-byte length, 55
// bytes fill one 64-byte block exactly, while the 56-byte message needs a second.
TEST_P(Cryptography, DigestsMatchFips180) {
  const struct {
    std::string message;
    const char* sha1;
    const char* sha256;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a",
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  SHA1 sha1(GetParam());
  SHA256 sha256(GetParam());
  for (const auto& expected : cases) {
    sha1.write(expected.message);
    sha256.write(expected.message);
    EXPECT_EQ(sha1.byte_count(), expected.message.size());
    EXPECT_EQ(hex(sha1.result()), expected.sha1);
    EXPECT_EQ(hex(sha256.result()), expected.sha256);
  }
}

TEST_P(Cryptography, ADigestDoesNotDependOnHowItsInputIsCut) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>(i * 7));
  SHA1 sha1(GetParam());
  // Each round feeds `cut` bytes singly, then 30 at once, then the rest, so the joins fall at
  // every position within a 64-byte block. The last cut, 199, still leaves 71 bytes for the final
  // write.
  for (size_t cut = 0; cut < 200; ++cut) {
    for (const char byte : message.substr(0, cut)) sha1.put(byte);
    sha1.write(message.substr(cut, 30));
    sha1.write(message.substr(cut + 30));
    EXPECT_EQ(sha1.result(), SHA1::of(message)) << cut;
  }
}

// The expected values are the SHA-1 of what `openssl enc -aes-N-ctr` makes of 1000 zeros.
TEST_P(Cryptography, AesCtrMatchesOpensslForEveryKeyLength) {
  const Bytes key = from_hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes iv = from_hex("0011223344556677");
  const std::pair<size_t, const char*> cases[] = {{16, "210eff2a1a22795c2d614851814f882f9a30f32c"},
                                                  {24, "2bb01a8c33be00b4cb32e805f8177b64ed7cf1ec"},
                                                  {32, "5a665d9247f2727b1bfb7aaad73437ea1d92ff8b"}};
  // The shorter keys are prefixes of the 32-byte one. XOR with zeros leaves the keystream itself,
  // and 1000 bytes are 62 blocks and a half, so the last block is only partly used.
  for (const auto& [key_size, expected] : cases) {
    Bytes keystream(1000);
    // The counter starts at 2^32 - 3 and carries into its high word.
    AesCtr({key.data(), key_size}, iv.data(), GetParam()).xor_keystream(keystream.data(), 1000, 0xFFFFFFFDull * 16);
    EXPECT_EQ(hex(SHA1::of(keystream.data(), keystream.size())), expected);
  }
}

TEST_P(Cryptography, AesCtrMatchesRfc3686) {
  Bytes text = bytes_of("Single block msg");
  const AesCtr cipher(from_hex("ae6852f8121067cc4bf7a5765577f39e"), from_hex("0000003000000000").data(), GetParam());
  // The RFC counts blocks from 1, so the text starts at byte 16 of the keystream rather than at 0.
  cipher.xor_keystream(text.data(), text.size(), 16);
  EXPECT_EQ(hex(text), "e4095d4fb7a7b3792d6175a3261311b8");
}

TEST_P(Cryptography, AnyStretchOfTheKeystreamCanBeMadeAlone) {
  const AesCtr cipher(Key{1, 2, 3}, nullptr, GetParam());
  Bytes whole(400);
  cipher.xor_keystream(whole.data(), whole.size(), 0);
  // The starts cover each position within a block, and the counts lie on both sides of the 16-byte
  // boundary. The furthest stretch ends at 39+300 = 339, inside the 400 bytes of `whole`.
  for (size_t offset = 0; offset < 40; ++offset) {
    for (const size_t count : {0, 1, 15, 16, 17, 33, 300}) {
      Bytes stretch(count);
      cipher.xor_keystream(stretch.data(), count, offset);
      EXPECT_EQ(hex(stretch), hex({&whole[offset], count}));
    }
  }
}

TEST_P(Cryptography, KeyDerivationMatchesRfc7914) {
  // Two 32-byte blocks fill 64 of the 70 bytes. The other six are expected to keep the zeros they
  // were constructed with.
  Bytes out(70);
  pbkdf2_hmac_sha256(bytes_of("passwd"), bytes_of("salt"), out, GetParam());
  EXPECT_EQ(hex(out),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"
            "000000000000");
  EXPECT_EQ(hex(scrypt(bytes_of("pleaseletmein"), bytes_of("SodiumChloride"), GetParam())),
            "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(DeriveKey, RemembersKeysByBothPasswordAndSalt) {
  const Key key = derive_key({1}, {2});
  // Compares with a direct scrypt call, so a remembered key must be the same as one made anew.
  EXPECT_EQ(key, scrypt(SHA256::Digest{1}, Salt{2}));
  EXPECT_NE(derive_key({1}, {3}), key);
  EXPECT_NE(derive_key({3}, {2}), key);
  // Asked again after two other pairs, each of which shares one half with this one. A lookup by
  // password or salt alone would return a wrong key in one of these checks.
  EXPECT_EQ(derive_key({1}, {2}), key);
}

TEST(RandomSalt, IsFreshAndNeverLooksLikeAPlainArchive) {
  std::set<Salt> salts;
  // If the first byte were unrestricted, about 2000*2/256, or 15, of these salts would start with
  // one of the two letters, so a lost restriction is almost sure to show.
  for (int i = 0; i < 2000; ++i) {
    const Salt salt = random_salt();
    ASSERT_TRUE(salt[0] != 'z' && salt[0] != '7');
    ASSERT_TRUE(salts.insert(salt).second);
  }
}

}  // namespace
}  // namespace engine
