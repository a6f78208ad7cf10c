/*
 * Checks the bytes that follow a file's attributes in an archive and carry its hash, CRC-32 and,
 * for some types, creation date. One test encodes and decodes each storable hash type, and also
 * cuts the bytes at each length. The others pin the exact layouts, so that a change to the encoder
 * cannot alter the format unnoticed, and make sure that unknown layouts give neither hash nor CRC.
 */
#include "archive/attr_extension.h"

#include <gtest/gtest.h>

#include "foundation/scoped_override.h"
#include "hash/registry.h"
#include "options/options.h"

using namespace std::string_literals;

namespace {

// Low byte 'u', then the octal mode 0100644, which is 0x81A4. Stored with the low byte first this
// becomes 75 A4 81, the "u\xA4\x81" expected below.
constexpr int64_t kAttr = 'u' | 0100644 << 8;
// Four bytes of length and eight of attributes come before the extension.
constexpr size_t kExtensionOffset = 12;

FileChecks checks_for(const HashTypeEntry& type) {
  FileChecks checks{.filecrc32 = 0xC0FFEE01, .creationdate = 20240102030405, .isadded = true};
  // Shifts the digits by one in each group of 16: the second group starts with 1, not 0. A decoder
  // that mixes up the groups is thus found out.
  for (int i = 0; i < type.width; ++i) checks.hexhash += "0123456789ABCDEF"[(i + i / 16) % 16];
  return checks;
}

std::string field_of(int type, const FileChecks& checks) {
  const ScopedOverride stored_type(g_tamlootype, type);
  engine::StringBuffer out;
  encode_attr_extension(out, kAttr, checks, "name");
  return std::string(out.view());
}

TEST(AttrExtension, EveryStorableTypeDecodesToWhatWasEncoded) {
  for (const HashTypeEntry& type : hash_registry) {
    if (!type.iszpaq || type.number == kHashNone) continue;
    SCOPED_TRACE(type.name);
    const FileChecks checks = checks_for(type);
    const std::string extension = field_of(type.number, checks).substr(kExtensionOffset);
    const DecodedExtension decoded = decode_attr_extension(extension);
    EXPECT_EQ(decoded.crc32(), checks.filecrc32);
    EXPECT_EQ(decode_attr_extension(extension, true).hexcrc32, "        ");
    // For this type the CRC is the whole result, and no separate hash is reported.
    if (type.number == kHashCrc32) {
      EXPECT_EQ(decoded.type, DecodedExtension::kNoHash);
      continue;
    }
    EXPECT_EQ(decoded.type, type.number);
    EXPECT_EQ(decoded.hashtype, type.name);
    EXPECT_EQ(decoded.hexhash, checks.hexhash);
    EXPECT_TRUE(decoded.has_usable_hash());
    // Relies on the numbering of the types: those from Whirlpool up store the creation date, the
    // others decode to 0.
    EXPECT_EQ(decoded.creationdate, type.number >= kHashWhirlpool ? checks.creationdate : 0);

    const std::string unread = field_of(type.number, {.hexhash = type.placeholder()});
    EXPECT_TRUE(decode_attr_extension(unread.substr(kExtensionOffset)).hashing_failed());

    // Exact allocations let the address sanitizer see a read beyond the end.
    for (size_t size = 0; size < extension.size(); ++size) {
      const std::vector<char> cut(extension.data(), extension.data() + size);
      const DecodedExtension partial = decode_attr_extension({cut.data(), cut.size()});
      // A cut may lose the hash, but must not yield a shortened or altered one.
      EXPECT_TRUE(partial.type == DecodedExtension::kNoHash || partial.hexhash == checks.hexhash) << size;
    }
  }
}

TEST(AttrExtension, KeepsTheStoredLayouts) {
  const auto field = [](int type) { return field_of(type, checks_for(*find_hash_entry(type))); };
  const auto zeros = [](size_t count) { return std::string(count, '\0'); };
  const std::string word = "u\xA4\x81" + zeros(5);
  // The number 20240102030405 in eight bytes, lowest first.
  const std::string date = "\x45\x7C\x17\x84\x68\x12\0\0"s;
  EXPECT_EQ(field(kHashNone), "\3\0\0\0u\xA4\x81"s);
  // The first byte is the length of the rest: ':' is 58, here 8 + 8 + 16 + 17 + 9.
  EXPECT_EQ(field(kHashXxh64), ":\0\0\0"s + word + zeros(8) + "0123456789ABCDEF" + zeros(17) + "C0FFEE01\0"s);
  EXPECT_EQ(field(kHashMd5), "T\0\0\0"s + word + "010123456789ABCDEF123456789ABCDEF0" + zeros(33) + "C0FFEE01\0"s);
  EXPECT_EQ(field(kHashHighway64),
            "V\0\0\0"s + word + "3L0123456789ABCDEF\0\0C0FFEE01"s + zeros(6) + "\x98\xFA\x15\0"s + date + zeros(32));
  // Here hash and CRC are binary with the lowest byte first, so 0123456789ABCDEF begins with EF
  // and C0FFEE01 with 01.
  EXPECT_EQ(field(kHashXxh64B), ":\0\0\0"s + word + "14\xEF\xCD\xAB\x89\x67\x45\x23\x01" + zeros(24) +
                                    "\x01\xEE\xFF\xC0" + date + "\0\1\0\1"s);
}

TEST(AttrExtension, ForeignAndUnknownLayouts) {
  std::string windows = "100123456789ABCDEF" + std::string(49, '\0') + "C0FFEE01\0"s;
  EXPECT_EQ(decode_attr_extension(windows).hashtype, "WINXXHASH64");
  EXPECT_EQ(decode_attr_extension(windows).algorithm(), "XXHASH64");
  // The last zero before the CRC: 18 characters and 49 zeros end at position 66. One changed
  // filler byte is enough for the layout not to be recognized.
  windows[66] = 1;
  for (const std::string& bytes : {windows, std::string(50, '\0'), "3C" + std::string(200, 'A')}) {
    EXPECT_EQ(decode_attr_extension(bytes).type, DecodedExtension::kNoHash);
    EXPECT_EQ(decode_attr_extension(bytes).crc32(), std::nullopt);
  }
}

}  // namespace
