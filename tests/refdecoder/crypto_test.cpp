/*
 * Checks the reference decoder's own cryptography from the bottom up: SHA-1 and SHA-256, key
 * derivation, then AES-256 in counter mode, each against published vectors. The last test puts
 * them together by reading a file that the openssl tool enciphered, where the password's hash and
 * the salt give the key and the salt also gives the nonce.
 */
#include "helpers.h"
#include "refdecoder/aes_ctr.h"
#include "refdecoder/digests.h"
#include "refdecoder/input_file.h"
#include "refdecoder/key_derivation.h"
#include "support/sandbox.h"

namespace refdecoder {
namespace {

TEST(RefDigests, GiveThePublishedVectorsAndStartAfresh) {
  const struct {
    std::string message;
    const char* sha1;
    const char* sha256;
  } vectors[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Both objects serve all vectors, so result() must also make them ready for the next message.
  RefSHA1 sha1;
  RefSHA256 sha256;
  for (const auto& vector : vectors) {
    Bytes rest = bytes_of(vector.message);
    for (size_t size = 1; !rest.empty(); ++size) {  // pieces of every size, at every alignment
      // Pieces grow by one byte, with the last cut to what is left: "abc" goes in as 1 + 2 bytes.
      // The empty message causes no write at all.
      const Bytes piece = rest.first(std::min(size, rest.size()));
      sha1.write(piece);
      sha256.write(piece);
      rest = rest.subspan(piece.size());
    }
    EXPECT_EQ(to_hex(sha1.result()), vector.sha1);
    EXPECT_EQ(to_hex(sha256.result()), vector.sha256);
  }
}

TEST(RefKeyDerivation, GivesThePublishedVectors) {
  std::array<uint8_t, 64> stretched;
  // The function takes no iteration count; the expected value is the published one for a single
  // iteration. Its 64 bytes need two output blocks of HMAC-SHA-256.
  ref_pbkdf2_hmac_sha256(bytes_of("passwd"), bytes_of("salt"), stretched);
  EXPECT_EQ(to_hex(stretched),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  // The result is the first 32 bytes of the published scrypt vector with N = 16384, r = 8 and p =
  // 1.
  EXPECT_EQ(to_hex(ref_derive_key(bytes_of("pleaseletmein"), bytes_of("SodiumChloride"))),
            "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2");
}

TEST(RefAesCtr, GivesThePublishedVectorAtAnUnalignedOffset) {
  const std::string key = from_hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::string iv = from_hex("f0f1f2f3f4f5f6f7");
  const RefAesCtr cipher(bytes_of(key).first<32>(), bytes_of(iv).first<8>());
  EXPECT_EQ(to_hex(cipher.encrypt_block({0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff})),
            "0bdf7df1591716335e9a8b15c860c502");

  // The buffer starts as zeros, so the XOR leaves the bare keystream in it.
  std::array<uint8_t, 20> keystream{};
  // Byte 12 of block 0x1234567890: the 20 bytes are the last 4 of that block and all 16 of the
  // next. The block number fills the two low words, 0x12 and 0x34567890, and substr(24) skips 12
  // bytes as 24 hex digits.
  cipher.xor_keystream(keystream, 0x1234567890 * 16 + 12);
  EXPECT_EQ(to_hex(keystream), to_hex(cipher.encrypt_block({0xf0f1f2f3, 0xf4f5f6f7, 0x12, 0x34567890})).substr(24) +
                                   to_hex(cipher.encrypt_block({0xf0f1f2f3, 0xf4f5f6f7, 0x12, 0x34567891})));
}

using RefInputFileTest = Sandbox;

TEST_F(RefInputFileTest, ReadsWhatOpensslEnciphered) {
  const std::string plain = random_content(200001);
  const std::string salt = random_content(32, 2);
  write_file("plain", plain);
  // The salt must be written first, because openssl appends the enciphered data to it.
  write_file("locked", salt);
  // The key is scrypt of the password's SHA-256. The counter block is the salt's first 8 bytes
  // followed by block number 2, since the 32 bytes of salt take up blocks 0 and 1 of the file.
  ASSERT_THAT(shell("salt=" + to_hex(bytes_of(salt)) + R"(
      hash=$(printf secret | sha256sum | cut -c1-64)
      key=$(openssl kdf -keylen 32 -kdfopt hexpass:$hash -kdfopt hexsalt:$salt -kdfopt n:16384 -kdfopt r:8 \
            -kdfopt p:1 SCRYPT | tr -d :)
      openssl enc -aes-256-ctr -K $key -iv ${salt:0:16}0000000000000002 <plain >>locked)"),
              ExitsWith(0));

  const RefSHA256::Digest password_hash = RefSHA256::of(bytes_of("secret"));
  RefInputFile file;
  file.open("locked", password_hash);
  std::string read;
  // An empty piece marks the end of the file.
  for (Bytes piece = file.take(1000); !piece.empty(); piece = file.take(1000)) read += text_of(piece);
  EXPECT_TRUE(read == plain);
  // The count includes the 32 bytes of salt, although take() does not hand them out.
  EXPECT_EQ(file.count(), plain.size() + 32);

  // With 31 bytes, the file is one short of a salt.
  write_file("short", salt.substr(1));
  EXPECT_EQ(failure_of([&] { RefInputFile().open("short", password_hash); }), "no salt");
}

}  // namespace
}  // namespace refdecoder
