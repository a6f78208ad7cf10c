/*
 * Writes archive streams to real files in a sandbox folder and compares the bytes with
 * independently built ones. The fixture begins a version and writes its data but leaves the commit
 * to the test, so a stream that goes out of scope before that counts as abandoned. Other tests
 * check how numbered parts are found, joined and named, including missing numbers, lookalike names
 * and numbers that no longer fit the pattern.
 */
#include <filesystem>

#include "archive/backup_files.h"
#include "archive/input_archive.h"
#include "archive/output_archive.h"
#include "archive/parts.h"
#include "engine/sha1.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "foundation/scoped_override.h"
#include "hash/crc32.h"
#include "support/sandbox.h"

namespace {

constexpr int64_t kDate = 20240102030405;

class ArchiveStreams : public Sandbox {
 protected:
  static std::string read_stream(const std::string& pattern) {
    InputArchive in(pattern);
    // The one spare byte lets a read that runs past the announced end show up as a longer result
    // instead of being cut to size.
    std::string bytes(in.totalsize() - in.tell() + 1, '\0');
    bytes.resize(in.read(bytes.data(), bytes.size()));
    return bytes;
  }

  // Takes the same date and the same 1 as write_version(), so that the header at the front of a
  // written stream can be compared byte for byte.
  static std::string c_block(int64_t csize) {
    engine::StringBuffer block;
    writejovakheader(block, kDate, csize, 1);
    return std::string(block.view());
  }

  static void write_version(OutputArchive& out, const std::string& data) {
    out.begin_version(kDate, 1);
    out.write(data.data(), data.size());
  }

  const PasswordKey key_ = engine::SHA256::of("secret");
  const engine::Salt salt_ = engine::SHA256::of("salt");
  const std::string data_ = random_content(300000);
};

TEST_F(ArchiveStreams, CBlockHasItsFixedLayout) {
  const std::string block = c_block(0x0102);
  ASSERT_EQ(std::ssize(block), kCBlockSize);
  EXPECT_EQ(block.substr(0, 4), "7kSt");
  EXPECT_EQ(block.substr(28, 28), "jDC20240102030405c0000000001");
  EXPECT_EQ(block.substr(57, 6), "8 jDC\x01");
  // 0x0102 is stored low byte first in eight bytes. The explicit length is needed because the
  // zeros would end a C string.
  EXPECT_EQ(block.substr(70, 8), std::string("\2\1\0\0\0\0\0\0", 8));
  // The digest covers just these eight size bytes, so whatever changes the size must renew the
  // digest too.
  const engine::SHA1::Digest sha1 = engine::SHA1::of(block.substr(70, 8));
  EXPECT_EQ(block.substr(83, 20), std::string(sha1.begin(), sha1.end()));
}

TEST_F(ArchiveStreams, EncryptedChunksAreOneStreamThatOpensslDecrypts) {
  OutputArchive out({.name = "c1.bak", .key = key_, .salt = salt_, .track_crc32 = true, .chunks = {{"c?.bak", 65536}}});
  write_version(out, data_);
  // The 7 has to end up in the header at the front of the first part, although later parts have
  // been started by then.
  out.commit_version(7);
  EXPECT_THAT(out.created_files(), testing::ElementsAre("c1.bak", "c2.bak", "c3.bak"));
  const std::string first = read_file("c1.bak");
  // A part can outgrow the 65536 asked for: after the 32 salt bytes come 131072 of stream. Two
  // such parts hold 262144 bytes, so the 300000 of data need a third.
  EXPECT_EQ(first.size(), 32u + 131072);
  // The checksum is that of the first part as it stands after the commit, with the salt and the
  // final header.
  EXPECT_EQ(out.crc32(), crc32_update(first.data(), first.size()));

  // The stream's byte 32 is the start of keystream block 2.
  const Outcome decrypted = shell("cat c?.bak | tail -c +33 | openssl enc -d -aes-256-ctr -K " +
                                  format_hex_bytes(engine::derive_key(key_, salt_)) + " -iv " +
                                  format_hex_bytes(std::span(salt_).first(8)) + "0000000000000002 > plain");
  ASSERT_THAT(decrypted, ExitsWith(0));
  // Comparing inside EXPECT_TRUE keeps a failure from printing some 300000 bytes.
  EXPECT_TRUE(read_file("plain") == c_block(7) + data_);

  // InputArchive is given no key here; it takes the one in g_key. The stream it returns starts at
  // the header, past the salt.
  const ScopedOverride key(g_key, key_);
  EXPECT_TRUE(read_stream("c?.bak") == c_block(7) + data_);
}

// The parts beyond a missing number go on with the stream, so that only what the missing part held is lost.
TEST_F(ArchiveStreams, InputSeeksAcrossPartsAndHoles) {
  write_file("p1", "7kSt");
  write_file("p2", "");
  write_file("p3", "abc");
  write_file("p5", "beyond the hole");
  EXPECT_EQ(read_stream("p?"), "7kStabcbeyond the hole");
  // The missing p4 has an entry of its own, next to the empty p2.
  EXPECT_EQ(InputArchive("p?").parts().size(), 5u);

  InputArchive in("p?");
  char bytes[4] = {};
  // Offsets 0 to 3 lie in p1 and 4 to 6 in p3, so 5 is the "b" of "abc". The copy must keep this
  // position when the original moves past the 22 bytes there are.
  in.seek(5);
  InputArchive copy(in);
  in.seek(100);
  EXPECT_EQ(in.read(bytes, 3), 0u);
  EXPECT_EQ(copy.read(bytes, 3), 3u);
  EXPECT_STREQ(bytes, "bcb");

  // The archive is still open and counted three bytes for p3, so the read meets fewer than it was
  // promised.
  write_file("p3", "a");
  in.seek(4);
  EXPECT_THROW((void)in.read(bytes, 3), FileError) << "a part that shrank is not the end of the stream";
  EXPECT_THROW(InputArchive("missing?"), FileError);
}

// What an unquoted multipart name turns into: the parts, the first of them taken for the archive.
TEST(ArchiveParts, TheNextNumberedNameKeepsTheWidthOfTheNumber) {
  const struct {
    const char* name;
    const char* next;  // empty when there is none
    const char* pattern;
  } cases[] = {{"m_001.zpaq", "m_002.zpaq", "m_???.zpaq"},
               {"bak/a_09.zpaq", "bak/a_10.zpaq", "bak/a_??.zpaq"},
               {"x7", "x8", "x?"},
               {"a_99.zpaq", "", ""},
               {"a.zpaq", "", ""},
               {"2024/a.zpaq", "", ""}};
  for (const auto& [name, next, pattern] : cases) {
    const std::optional<NextNumbered> found = next_numbered_name(name);
    EXPECT_EQ(found ? found->name : "", next) << name;
    EXPECT_EQ(found ? found->pattern : "", pattern) << name;
  }
}

TEST_F(ArchiveStreams, AnAbandonedStreamHarmsNothing) {
  {
    // With a chunk size of 1 the data spreads over further parts, and they must all vanish with
    // the stream.
    OutputArchive out({.name = "n1", .chunks = {{"n?", 1}}});
    write_version(out, data_);
  }
  EXPECT_TRUE(std::filesystem::is_empty("."));

  for (const bool cut_back : {false, true}) {
    write_file("old", "old|stale");
    {
      // Writing resumes after "old|", over the stale tail. On failure the file is either cut back
      // to those 4 bytes or keeps a header whose size marks the version as uncommitted.
      OutputArchive out({.name = "old", .resume_at = 4, .cut_back_on_failure = cut_back});
      write_version(out, data_);
    }
    EXPECT_EQ(read_file("old").substr(0, 4 + kCBlockSize), "old|" + (cut_back ? "" : c_block(kUncommittedSize)));
  }
}

TEST_F(ArchiveStreams, OutputNeverOverwritesAndStopsWhenNumbersRunOut) {
  write_file("c9", "somebody's");
  EXPECT_THROW(OutputArchive({.name = "c9"}), FileError);
  {
    // Numbering starts at 8, so the next part would be c9, which exists and must survive.
    OutputArchive out({.name = "c8", .chunks = {{"c?", 1, 8}}});
    EXPECT_THROW(write_version(out, data_), std::runtime_error);
  }
  EXPECT_EQ(read_file("c9"), "somebody's");
  {
    // After d9 the single '?' has no room for 10, and the number must not wrap round to d0.
    OutputArchive out({.name = "d9", .chunks = {{"d?", 1, 9}}});
    EXPECT_THROW(write_version(out, data_), RunStopped);
  }
  EXPECT_FALSE(exists("c8") || exists("d9") || exists("d0"));

  // These 32 bytes differ from salt_, so the encrypted stream cannot be resumed with it.
  write_file("encrypted", std::string(32, 'x'));
  EXPECT_THROW(OutputArchive({.name = "encrypted", .key = key_, .salt = salt_, .resume_at = 32}), std::runtime_error);
}

TEST_F(ArchiveStreams, OnlyARealPartBeyondAGapIsAHole) {
  for (const char* name : {"a_00.zpaq", "a_01.zpaq", "a_02.zpaq", "a_x4.zpaq", "a_004.zpaq"}) write_file(name, "12");
  PartArray parts = build_partarray("a_??.zpaq");
  EXPECT_TRUE(parts.no_holes);
  EXPECT_EQ(parts.nextpart, "a_03.zpaq");
  // Parts count from 1: a_01 and a_02 give 2 + 2 bytes, while a_00 adds nothing.
  EXPECT_EQ(parts.total_size, 4);

  // Even an empty a_04 proves that 3 is missing, yet 3 stays the next number to write.
  write_file("a_04.zpaq", "");
  parts = build_partarray("a_??.zpaq");
  EXPECT_FALSE(parts.no_holes);
  EXPECT_EQ(parts.nextpart, "a_03.zpaq");
  write_file("s12.zpaq", "");
  parts = build_partarray("s*.zpaq");
  EXPECT_FALSE(parts.no_holes);
  EXPECT_EQ(parts.nextpart, "s1.zpaq");
  EXPECT_TRUE(build_partarray("s12.zpaq").no_holes);

  // A reader meets a pattern whose numbers have run out; only a writer must refuse it.
  for (const char* name : {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}) write_file(name, "1");
  parts = build_partarray("n?");
  EXPECT_EQ(parts.partarray.size(), 9u);
  EXPECT_EQ(parts.nextpart, "");
}

TEST_F(ArchiveStreams, ABackupOwnsOnlyItsOwnParts) {
  const std::string pattern = backup_part_pattern("db.zpaq");
  EXPECT_EQ(pattern, "./db_????????.zpaq");
  EXPECT_EQ(backup_companions(pattern, "elsewhere").hash_list, "elsewhere/db_00000000_backup.txt");

  write_file("db_00000001.zpaq", "");
  EXPECT_TRUE(multipart_name_matches("x/db_00000001.zpaq", pattern));
  // Each name misses in one way: a longer stem, an extra suffix, a letter among the digits,
  // another case.
  for (const char* name : {"db_old_00000003.zpaq", "db_00000003.zpaq.bak", "db_0000000a.zpaq", "db_00000003.ZPAQ"}) {
    write_file(name, "");
    EXPECT_FALSE(multipart_name_matches(name, pattern)) << name;
  }
  // Had a lookalike counted as part 3, number 2 would be a hole and lastpart would differ.
  const BackupPartSet parts = build_backup_part_set(pattern);
  EXPECT_TRUE(parts.no_holes);
  EXPECT_EQ(parts.lastpart, "./db_00000001.zpaq");
}

}  // namespace
