/*
 * Tests how an archive's journal is turned into an index of versions and files, above all when the
 * archive is damaged. JournalBuilder makes small archives in memory; the tests cut them, flip
 * bytes or join parts, and read() writes the result to a.zpaq and indexes it. The tests then look
 * at the summary, the index, the printed messages and the contents of the files. Their common rule
 * is that damage is reported and costs no more than the part it hit.
 */
#include "archive/journal_reader.h"

#include "archive/block_reader.h"
#include "archive/c_block.h"
#include "archive/file_comparison.h"
#include "archive/input_archive.h"
#include "archive/version_comments.h"
#include "engine/block_format.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "options/options.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Key;
using testing::Not;
using testing::Pair;
using testing::ThrowsMessage;

namespace {

constexpr int64_t kDate = 20250101000000;

class JournalReaderTest : public Sandbox {
 protected:
  // Starts from an empty index but keeps the query, so a limit set by a test applies to its later
  // reads until the test changes it.
  JournalSummary read(std::string_view bytes) {
    write_file("a.zpaq", bytes);
    index = {};
    return read_archive("a.zpaq", query, index);
  }

  // Opens a.zpaq again and combines it with the current index, so both must come from the same
  // read(). A name not in the index throws out_of_range, which the tests' handlers for
  // runtime_error do not catch: a lost name fails the test and does not pass for reported damage.
  std::string content_of(const std::string& name) {
    return read_stored_file(InputArchive("a.zpaq"), index, index.dt.at(name));
  }

  // Version 1 stores a folder and two files in separate data blocks, version 2 removes d/b and
  // carries a comment, and version 3 replaces d/a. The fragments 1 and 2 belong to version 1, and
  // 3 to version 3.
  static std::string three_versions() {
    JournalBuilder journal;
    journal.folder("d/").file("d/a", "first").end_block().file("d/b", "bee").commit();
    journal.remove("d/b").remove(version_comment_name(2, "Night")).commit();
    return journal.file("d/a", "the second").commit().bytes();
  }

  // The live files that have been read, with their contents; "name?" for one that cannot be read.
  std::string files() {
    std::string files;
    for (const auto& [name, entry] : index.dt) {
      // A date of 0 marks a removed file.
      if (entry.date == 0) continue;
      try {
        files += name + "=" + content_of(name) + " ";
      } catch (const std::runtime_error&) {
        files += name + "? ";
      }
    }
    return files;
  }

  // Keeps the reader quiet. Tests that look for a message switch the output on again for their own
  // scope.
  const ScopedOverride<bool> silent{g_silent, true};
  JournalQuery query;
  ArchiveIndex index;
};

TEST_F(JournalReaderTest, LaterRecordsReplaceEarlierOnes) {
  const std::string archive = three_versions();
  const JournalSummary summary = read(archive);
  EXPECT_EQ(summary.status(), 0);
  EXPECT_EQ(summary.end_offset, archive.size());
  // Entry 0 belongs to no version, so that the index equals the version number: three versions
  // make four entries.
  ASSERT_EQ(index.ver.size(), 4);
  EXPECT_EQ(index.ver[1].updates, 3);
  EXPECT_EQ(index.ver[2].deletes, 1);  // the comment removes nothing
  EXPECT_EQ(index.ver[3].first_fragment, 3);
  EXPECT_EQ(index.hblock_bytes, index.cblock_bytes);
  EXPECT_EQ(index.dt.at("d/b").date, 0);
  EXPECT_EQ(index.dt.at("d/a").size, 10);
  EXPECT_EQ(index.dt.at("d/a").attr, JournalBuilder::kFileAttr);
  EXPECT_EQ(content_of("d/a"), "the second");
}

// What a segment decodes to is bounded from the start of its block, so that it is not cut short by the one before.
TEST_F(JournalReaderTest, ReadsJournalBlocksThatShareABlock) {
  const std::string archive = with_last_blocks_joined(three_versions(), 2);  // the last h and i blocks
  // Makes sure that the blocks were really joined; otherwise the test would pass without testing
  // anything.
  ASSERT_LT(archive.size(), three_versions().size());
  EXPECT_EQ(read(archive).status(), 0);
  EXPECT_EQ(index.dt.at("d/a").size, 10);
  EXPECT_EQ(content_of("d/a"), "the second");
}

TEST_F(JournalReaderTest, UntilStopsAtAVersionNumberOrADate) {
  read(three_versions());
  // A copy, because each read() replaces the index.
  const std::vector<Version> versions = index.ver;
  // The second value is one below the date of version 2, so both limits end the reading just
  // before that version.
  for (const int64_t until : {int64_t{1}, versions[2].date - 1}) {
    query.until = until;
    EXPECT_EQ(read(three_versions()).end_offset, versions[2].offset);
    EXPECT_EQ(content_of("d/a") + content_of("d/b"), "firstbee");
  }
}

TEST_F(JournalReaderTest, AllPrefixesNamesWithTheirVersion) {
  const std::string archive = JournalBuilder().file("/a", "1").commit().file("/a", "2").commit().bytes();
  // The number of digits in the version prefix, as in 001/.
  query.all = 3;
  read(archive);
  EXPECT_THAT(index.dt, ElementsAre(Key("001/"), Key("001/a"), Key("002/"), Key("002/a")));
  // The 001/ form swallows the leading slash of /a, while d/a gets the same single slash, so the
  // stored name cannot be told from it. The form with |$1 keeps the name whole.
  query.versioned_names = true;
  // The range limits the files alone: the row 001/ of the version itself stays in the index.
  const ScopedOverride from(g_rangefrom, 2), to(g_rangeto, 3);
  read(archive);
  EXPECT_THAT(index.dt, ElementsAre(Key("001/"), Key("002/"), Key("002|$1/a")));
  EXPECT_EQ(split_version_prefix("003|$1d/a", 3).plain, "d/a");
  // The width is a minimum, so a number that has outgrown three digits still counts. With a width
  // of 0 no prefix is recognized, and 2024/ is an ordinary folder.
  EXPECT_TRUE(split_version_prefix("10000/", 3).is_version_row());
  EXPECT_FALSE(split_version_prefix("2024/", 0).is_version_row());
}

TEST_F(JournalReaderTest, FindsAVersionByItsCommentWhateverIsSelected) {
  query.selection = FileSelection({"d/a"}, {}, {});
  JournalBuilder journal;
  // The last two names only resemble a comment, having a short number or none, and must not turn
  // up in the collected comments.
  journal.remove(version_comment_name(1, "day")).remove("VCOMMENT 1:$DATA").remove("VCOMMENT :$DATA").commit();
  // The second comment name is stored as a file with a record of its own, so it is a file and no
  // comment: the search for it finds nothing.
  journal.remove(version_comment_name(2, "Night")).record(version_comment_name(2, "a file"), {}).commit();
  read(journal.remove(version_comment_name(3, "DAY")).commit().bytes());
  // The search ignores case. That is also why "day" matches versions 1 and 3 and gives kSeveral
  // instead of a number.
  EXPECT_EQ(collect_version_comments(index, "NIGHT").found, 2);
  EXPECT_EQ(collect_version_comments(index, "day").found, VersionComments::kSeveral);
  EXPECT_EQ(collect_version_comments(index, "a file").found, VersionComments::kNone);
  EXPECT_THAT(collect_version_comments(index, "").by_version,
              ElementsAre(Pair(1, "day"), Pair(2, "Night"), Pair(3, "DAY")));
}

TEST(VirtualNames, AreWholeNamesOnly) {
  EXPECT_TRUE(is_virtual_name("MFILE-memfile", kDate, 0));
  EXPECT_TRUE(is_virtual_name("0002|$1VFILE-l-hashdeep.txt", kDate, 4));
  EXPECT_TRUE(is_virtual_name("0002/VCOMMENT 00000002 x:$DATA", 0, 4));
  // The first two contain MFILE- and VFILE- in the middle of a name, the third has a version
  // prefix though the width is 0, and the last is dated, which makes it a real file; only with the
  // date 0 is such a name a comment.
  for (const char* name : {"ROMFILE-1.bin", "sub/CSVFILE-1.csv", "0002/MFILE-memfile", "VCOMMENT 00000002 x:$DATA"}) {
    EXPECT_FALSE(is_virtual_name(name, kDate, 0)) << name;
  }
}

TEST_F(JournalReaderTest, AnUncommittedVersionEndsTheJournalWithoutAnError) {
  engine::StringBuffer header;
  writejovakheader(header, kDate, kUncommittedSize, 4);
  // The sound versions behind the torn one must not be read: the end of the archive lies where the
  // uncommitted version starts.
  const JournalSummary summary = read(three_versions() + std::string(header.view()) + "torn" + three_versions());
  EXPECT_EQ(summary.status(), 0);
  EXPECT_TRUE(summary.uncommitted);
  EXPECT_EQ(summary.end_offset, three_versions().size());
  EXPECT_EQ(index.ver.size(), 4);
}

TEST_F(JournalReaderTest, TellsMissingEmptyAndForeignFilesApart) {
  EXPECT_EQ(read_archive("none.zpaq", query, index).status(), 2);
  EXPECT_EQ(read("").status(), 0);
  // Begins like a block tag, so it is taken for a damaged plain archive and not for an encrypted
  // one.
  EXPECT_THAT([&] { read("7kSt, but then nothing of the kind"); },
              ThrowsMessage<std::runtime_error>("archive contains no data"));
  // With a key set, even a sound plain archive has to be refused.
  const ScopedOverride key(g_key, PasswordKey{});
  EXPECT_THAT([&] { read(three_versions()); }, ThrowsMessage<std::runtime_error>("password incorrect"));
}

// The first byte of a plain archive is its first block's, so damage there must not make it look encrypted.
TEST_F(JournalReaderTest, DamageToTheFirstBytesIsNoPassword) {
  const struct {
    size_t first, second;
    char mask;
  } cases[] = {{0, 0, 1}, {0, 0, 0x20}, {0, 0, '\x80'}, {0, 5, 1}, {0, 14, 2}};
  // Equal positions mean a single changed byte. The second change is then left out, since applying
  // the mask twice would restore the byte.
  for (const auto& [first, second, mask] : cases) {
    std::string archive = three_versions();
    archive[first] ^= mask;
    archive[second] ^= first == second ? 0 : mask;
    write_file("a.zpaq", archive);
    EXPECT_FALSE(check_if_password("a.zpaq")) << first << " " << second;
    EXPECT_NO_THROW(read(archive)) << first << " " << second;
    // Also holds when the damage costs the first block: version 1 keeps its entry.
    EXPECT_EQ(index.ver.size(), 4) << first << " " << second;
    EXPECT_EQ(content_of("d/a"), "the second") << first << " " << second;
  }
  // Holds the tag from its fourth byte on, and still has to count as encrypted because it does not
  // begin as a plain archive does.
  write_file("salted.zpaq", std::string(engine::block_format::kLocatorTag.substr(3)) + "zPQ" + std::string(32, 'x'));
  EXPECT_TRUE(check_if_password("salted.zpaq"));
}

TEST_F(JournalReaderTest, SkipsAMalformedBlockAndReadsOn) {
  // Eight bytes of date and a name with its closing zero: the sound beginning that the later index
  // cases share, so that each one fails at the field it is meant for.
  const std::string record = "\1\0\0\0\0\0\0\0name\0"s;
  const std::string no_fragment = "size";
  // Four bytes of size, then one entry of a 20-byte hash and a 4-byte length of 1.
  const std::string one_fragment = no_fragment + std::string(20, 'h') + "\1\0\0\0"s;
  // Each content breaks off or lies at one field. An attribute length of 5 is followed by four
  // bytes. The last case announces 0x40000001 pointers of four bytes each: in 32 bits that product
  // wraps to 4, exactly the number of bytes that follow, so a careless check would accept it. Its
  // literal is split because \x40 would otherwise take "abcd" as further hex digits.
  const struct {
    JournalBlockName name;
    std::string content;
    const char* reason;
  } cases[] = {
      {{18991231000000, 'i', 1}, "", "bad date"},
      {{kDate, 'd', 1}, "", "Unexpected journaling block"},
      {{kDate, 'c', 1}, "short", "c block too small"},
      {{kDate, 'h', 2}, "", "bad h block size"},
      {{kDate, 'h', 0}, no_fragment, "bad h fragment"},
      {{kDate, 'h', 4294967294}, one_fragment, "bad h fragment"},
      {{kDate, 'h', 2}, no_fragment + std::string(24, '\xff'), "fragment too big"},
      {{kDate, 'i', 1}, "12345678unended", "filename too long"},
      {{kDate, 'i', 1}, record + "abc", "missing attr"},
      {{kDate, 'i', 1}, record + "\5\0\0\0abcd"s, "attr too long"},
      {{kDate, 'i', 1}, record + "\0\0\0\0abc"s, "missing ptr"},
      {{kDate, 'i', 1},
       record + "\0\0\0\0\1\0\0\x40"
                "abcd"s,
       "ptr list too long"},
  };
  const ScopedOverride audible(g_silent, false);
  for (const auto& [name, content, reason] : cases) {
    JournalBuilder journal;
    // The bad block stands between two sound versions, so the contents "12" show that reading went
    // on behind it.
    journal.file("before", "1").commit().journal_block(name, content).file("after", "2").commit();
    testing::internal::CaptureStdout();
    EXPECT_EQ(read(journal.bytes()).skipped_blocks, 1) << reason;
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(reason));
    EXPECT_EQ(content_of("before") + content_of("after"), "12") << reason;
  }
}

// A block cut short takes the bytes after it for the rest of its name, and those are no journal comment.
TEST_F(JournalReaderTest, AStreamedSegmentInAJournalIsDamage) {
  JournalBuilder journal;
  journal.file("before", "1").commit().streamed_block("jDC2024", "stray").file("after", "2").commit();
  EXPECT_EQ(read(journal.bytes()).skipped_blocks, 1);
  EXPECT_THAT(index.dt, ElementsAre(Key("after"), Key("before")));
}

TEST_F(JournalReaderTest, FilesThatCannotComeBackAreDamageThoughNoBlockIsSkipped) {
  const std::string archive = three_versions();
  // Drops the last block, which holds the file records of the last version.
  const auto cut_before_last_block = [](const std::string& journal) {
    return journal.substr(0, journal.rfind(engine::block_format::kLocatorTag));
  };
  // Version 2 only removes a file and so has no data blocks.
  const std::string second = JournalBuilder().file("d/a", "1").commit().remove("d/a").commit().bytes();
  const struct {
    std::string journal;
    int nameless_records;
    int unrecorded_versions;
    const char* report;
  } cases[] = {
      {JournalBuilder().file("", "lost").file("kept", "1").commit().bytes(), 1, 0, "without a name in version 1"},
      {JournalBuilder().file("kept", "1").commit().remove("").commit().bytes(), 1, 0, "without a name in version 2"},
      {cut_before_last_block(archive), 0, 1, "Version 3 has lost its file records"},
      // Without data there is nothing to lose: such a version reads as empty.
      {cut_before_last_block(second), 0, 0, ""},
  };
  const ScopedOverride audible(g_silent, false);
  for (const auto& [journal, nameless, unrecorded, report] : cases) {
    testing::internal::CaptureStdout();
    const JournalSummary summary = read(journal);
    // An empty report matches any output, so the last case is judged by its counts and status.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(report)) << report;
    EXPECT_EQ(summary.nameless_records, nameless) << report;
    EXPECT_EQ(summary.unrecorded_versions, unrecorded) << report;
    EXPECT_EQ(summary.status(), nameless + unrecorded > 0 ? kStatusWarning : kStatusOk) << report;
    EXPECT_FALSE(index.dt.contains("")) << report;
  }
  // Still about the last case: with the records of version 2 the removal is lost too, and d/a from
  // version 1 is live again.
  EXPECT_EQ(content_of("d/a"), "1");
}

TEST_F(JournalReaderTest, EveryCutInsideABlockIsAnError) {
  const std::string archive = three_versions();
  const std::string tag = archive.substr(0, 13);
  // The letter of the block's type lies 45 bytes behind the start of the block. Near the end the
  // position is held at the last byte to stay inside the archive.
  const auto type_at = [&](size_t offset) { return archive[std::min(offset + 45, archive.size() - 1)]; };
  for (size_t length = 1; length < archive.size(); ++length) {
    // A cut before an index block looks like a shorter archive, unless it leaves d blocks without any table, or
    // without any record.
    const bool before_block = archive.compare(length, tag.size(), tag) == 0;
    const char next_type = type_at(length);
    // An index block directly behind a c block belongs to a version without data. Losing it leaves
    // an empty version, which is no error.
    const bool follows_data = next_type == 'h' || (next_type == 'i' && type_at(length - kCBlockSize) != 'c');
    if (before_block && follows_data) {
      EXPECT_GT(read(archive.substr(0, length)).errors(), 0) << length;
    }
    // A cut before a c, h or i block leaves only whole blocks, so none is skipped. Before a d
    // block the cut has to show: the c block is there, but its data is not.
    if (before_block && next_type != 'd') continue;
    const ScopedOverride no_prompt(g_key, std::nullopt);
    try {
      EXPECT_GT(read(archive.substr(0, length)).skipped_blocks, 0) << length;
    } catch (const std::runtime_error&) {
      // The name of the first block starts at byte 28. A shorter piece does not even reach it, and
      // only there may the reader throw.
      EXPECT_LT(length, 28);
    }
  }
}

TEST_F(JournalReaderTest, AVersionCutInItsDataIsNamedAndLeftOut) {
  const std::string archive = three_versions();
  // The builder dates version n at kDayZero plus n days; adding 1000000 moves the day in a date
  // written as YYYYMMDDhhmmss. The first 18 characters of a block name are three fixed ones, the
  // 14 digits of the date and the type, so the search does not depend on the block's number.
  const size_t last_c_block =
      archive.rfind(JournalBlockName{JournalBuilder::kDayZero + 3000000, 'c', 0}.text().substr(0, 18));
  ASSERT_NE(last_c_block, std::string::npos);
  const ScopedOverride audible(g_silent, false);
  testing::internal::CaptureStdout();
  const JournalSummary summary = read(archive.substr(0, last_c_block + 150));  // within its d block
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Version 3 is cut short: it is left out"));
  EXPECT_TRUE(summary.truncated);
  // Two versions are left, besides entry 0.
  EXPECT_EQ(index.ver.size(), 3);
}

TEST_F(JournalReaderTest, NoFlippedByteChangesTheFilesUnnoticed) {
  const std::string archive = three_versions();
  // Keeps the files of all versions under names such as 1/d/a, so that damage to an older version
  // is seen as well.
  query.all = 1;
  for (size_t offset = 4; offset < archive.size(); ++offset) {
    std::string damaged = archive;
    damaged[offset] = static_cast<char>(~damaged[offset]);
    std::string files;
    try {
      // A flip may be reported by a skipped block or by an exception. Only when neither happens do
      // the contents have to be right.
      if (read(damaged).skipped_blocks > 0) continue;
      files = content_of("1/d/a") + content_of("1/d/b") + content_of("3/d/a");
    } catch (const std::runtime_error&) {
      continue;
    }
    EXPECT_EQ(files, "firstbeethe second") << offset;
    // Three rows for the versions, three entries of version 1, the removal and the comment of
    // version 2, and one file of version 3.
    EXPECT_EQ(index.dt.size(), 9) << offset;
  }
}

// Version n holds "f<n>" and changes "common"; version 4 removes f2.
std::string five_versions() {
  JournalBuilder journal;
  for (int n = 1; n <= 5; ++n) {
    const std::string number = std::to_string(n);
    journal.file("f" + number, "file " + number).file("common", "in version " + number);
    if (n == 4) journal.remove("f2");
    journal.commit();
  }
  return journal.bytes();
}

TEST_F(JournalReaderTest, DamageInOneVersionLeavesTheOthersAsStored) {
  const std::string sound = five_versions();
  std::vector<size_t> blocks;  // each version has a c, a d, an h and an i block
  for (size_t at = sound.find(engine::block_format::kLocatorTag); at != std::string::npos;
       at = sound.find(engine::block_format::kLocatorTag, at + 1)) {
    blocks.push_back(at);
  }
  ASSERT_EQ(blocks.size(), 20);
  // An end mark, so that blocks[block + 1] also exists for the last block.
  blocks.push_back(sound.size());
  std::vector<std::string> stored(6);
  for (int until = 1; until <= 5; ++until) {
    query.until = until;
    read(sound);
    stored[until] = files();
  }
  const struct {
    char type;
    const char* until_4;  // what version 3's damage leaves of version 4
  } cases[] = {
      {'c', "common=in version 4 f1=file 1 f3=file 3 f4=file 4 "},
      {'d', nullptr},  // the reader does not decode d blocks
      {'h', "common=in version 4 f1=file 1 f3? f4=file 4 "},
      {'i', "common=in version 4 f1=file 1 f4=file 4 "},
  };
  for (const auto& [type, until_4] : cases) {
    // Version 3 begins at block 8, after two versions of four blocks; its h block, for instance,
    // is number 10.
    const size_t block = 8 + (std::string_view("cdhi").find(type));
    std::string damaged = sound;
    damaged[blocks[block + 1] - 3] ^= 1;  // in the SHA-1 of its content
    for (int until = 1; until <= 5; ++until) {
      query.until = until;
      const JournalSummary summary = read(damaged);
      if (until < 3) {
        EXPECT_EQ(files(), stored[until]) << type << until;
      } else if (until == 4 && until_4 != nullptr) {
        EXPECT_EQ(files(), until_4) << type;
      }
      // The full read comes last in the loop and is the one whose summary and versions are
      // checked.
      if (until < 5) continue;
      EXPECT_EQ(summary.status(), type == 'd' ? kStatusOk : kStatusWarning) << type;
      ASSERT_EQ(index.ver.size(), 6) << type;
      for (int version = 1; version <= 5; ++version) {
        EXPECT_EQ(index.ver[version].damaged, version == 3 && type != 'd') << type << version;
        // Version 3 keeps its date even when its c block is the damaged one.
        EXPECT_EQ(index.ver[version].date, JournalBuilder::kDayZero + version * 1000000) << type << version;
      }
    }
  }
}

// A c block lost before the first version, or two in a row: each version still has its number.
TEST_F(JournalReaderTest, VersionsWhoseCBlocksAreLostKeepTheirNumbers) {
  const std::string sound = five_versions();
  read(sound);
  const std::string stored = files();
  const auto c_block = [&](int version) {
    return sound.find(JournalBlockName{JournalBuilder::kDayZero + version * 1000000, 'c', 0}.text().substr(0, 18));
  };
  for (const std::vector<int>& lost : std::vector<std::vector<int>>{{1}, {2, 3}, {5}}) {
    std::string damaged = sound;
    // Position 4 of the name is the second digit of the year: '0' becomes 'p', and the date is no
    // number any more. The offset is looked up in the sound archive, which holds for the copy
    // because no length changes.
    for (const int version : lost) damaged[c_block(version) + 4] ^= 0x40;  // a digit of its date
    read(damaged);
    ASSERT_EQ(index.ver.size(), 6) << lost.front();
    for (int version = 1; version <= 5; ++version) {
      EXPECT_EQ(index.ver[version].damaged, std::ranges::count(lost, version) == 1) << version;
    }
    // The records and the data lie in other blocks, so no file may suffer.
    EXPECT_EQ(files(), stored) << lost.front();
  }
}

// Whatever the damage does to the decoder of the first block, the search for the next one begins behind its tag.
TEST_F(JournalReaderTest, AFlippedByteInTheFirstBlockHidesNoLaterBlock) {
  const std::string sound = five_versions();
  read(sound);
  const std::string stored = files();
  const size_t first_block_size = sound.find(engine::block_format::kLocatorTag, 1);
  for (size_t offset = 4; offset < first_block_size; ++offset) {  // the first four tell an encrypted archive
    std::string damaged = sound;
    damaged[offset] = static_cast<char>(~damaged[offset]);
    // Flips without a skipped block are passed over here; this test is about what happens behind a
    // block that was given up.
    if (read(damaged).skipped_blocks == 0) continue;
    EXPECT_EQ(index.ver.size(), 6) << offset;
    EXPECT_EQ(files(), stored) << offset;
  }

  // What lies before the next tag is the block whose tag is damaged, not the sound one behind it. Only an archive
  // that does not begin with the tag's first byte may be encrypted.
  const ScopedOverride audible(g_silent, false);
  // Covers the rest of the tag and the three bytes behind it.
  for (size_t offset = 1; offset < engine::block_format::kLocatorTag.size() + 3; ++offset) {
    std::string damaged = sound;
    damaged[offset] = static_cast<char>(~damaged[offset]);
    testing::internal::CaptureStdout();
    const JournalSummary summary = read(damaged);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_THAT(screen, HasSubstr("Skipping block at 0: no block tag")) << offset;
    EXPECT_THAT(screen, Not(HasSubstr("Unexpected journaling block"))) << offset;
    // More than one would mean that the sound block behind the damaged tag was given up as well.
    EXPECT_EQ(summary.skipped_blocks, 1) << offset;
  }
}

// A part of another archive: its versions are sound, but dated before those they follow.
TEST_F(JournalReaderTest, WarnsOfAVersionDatedBeforeTheOneBeforeIt) {
  JournalBuilder other;
  // A new builder starts again at the first day, so its version becomes number 4 here but bears
  // the date of version 1.
  const std::string archive = three_versions() + other.remove("d/a").commit().bytes();
  const ScopedOverride audible(g_silent, false);
  testing::internal::CaptureStdout();
  const JournalSummary summary = read(archive);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Version 4 is dated 2024-01-01 12:00:00, before "
                                                                "version 3 of 2024-01-03 12:00:00"));
  EXPECT_EQ(summary.backdated_versions, 1);
  EXPECT_EQ(summary.status(), kStatusWarning);
  EXPECT_EQ(index.ver.size(), 5);
  // The backdated version still counts: its removal of d/a takes effect.
  EXPECT_EQ(index.dt.at("d/a").date, 0);
  // The counterpart: the same archive without the foreign part gives no warning.
  EXPECT_EQ(read(three_versions()).backdated_versions, 0);

  // Version 3 may be the part that took another's place: the version after it, though left out, tells.
  for (const auto& [until, backdated] : {std::pair{3, 1}, {2, 0}}) {
    query.until = until;
    EXPECT_EQ(read(archive).backdated_versions, backdated) << until;
    EXPECT_EQ(index.ver.size(), until + 1) << until;
  }
}

// No checksum covers a block's name. A date in it that the other blocks of its version do not bear is damage, not the
// version's date, which would move the dates of all later versions.
TEST_F(JournalReaderTest, ABlockDatedUnlikeItsVersionIsNamedAndOutvoted) {
  JournalBuilder journal;
  for (int n = 1; n <= 3; ++n) journal.file("f" + std::to_string(n), "file " + std::to_string(n)).commit();
  const std::string sound = journal.remove("f1").commit().file("f5", "5").commit().bytes();  // 4 has a c and an i block
  // Entry 0 stays empty: it is what a limit just before version 1 has to show.
  std::vector<std::string> stored(6);
  for (int until = 1; until <= 5; ++until) {
    query.until = until;
    read(sound);
    stored[until] = files();
  }
  query.until = JournalQuery::kNoVersionLimit;
  // The comma makes the read happen before the index is copied.
  const std::vector<Version> versions = (read(sound), index.ver);

  // The dates go wrong in different ways: 2824 is valid but far ahead, 2014 lies before the
  // earlier versions, 202413 gives month 13, and 20240104129 gives minute 90. The cases of version
  // 4 are the hardest, as its two blocks contradict each other without a majority, and the right
  // date has to win all the same.
  const struct {
    int version;
    char type;
    std::string_view date;  // what replaces the first digits of the date
  } cases[] = {
      {3, 'c', "2824"},        {3, 'h', "2824"},   {3, 'i', "2824"},          {1, 'c', "2824"},
      {5, 'i', "2824"},        {4, 'c', "2824"},   {4, 'i', "2824"},          {4, 'c', "2014"},
      {4, 'i', "20240104129"}, {3, 'h', "202413"}, {2, 'c', "2024010212006"},  // 12:00:60
  };
  const ScopedOverride audible(g_silent, false);
  for (const auto& [version, type, date] : cases) {
    const std::string trace = std::to_string(version) + type + std::string(date);
    const std::string name = JournalBlockName{versions[version].date, type, 0}.text().substr(0, 18);
    std::string damaged = sound;
    const size_t at = damaged.find(name);
    ASSERT_NE(at, std::string::npos) << trace;
    // Starts behind the three fixed characters of the name. Digits replace as many digits, so all
    // offsets stay as they were.
    damaged.replace(at + 3, date.size(), date);
    // Goes back from the name to the tag that opens its block, since the message gives the
    // position of the block.
    const size_t block = damaged.rfind(engine::block_format::kLocatorTag, at);

    testing::internal::CaptureStdout();
    const JournalSummary summary = read(damaged);
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                HasSubstr(format_text("The block at %zu of version %d is dated ", block, version)))
        << trace;
    EXPECT_EQ(summary.misdated_blocks, 1) << trace;
    EXPECT_EQ(summary.errors(), 1) << trace;
    for (int number = 1; number <= 5; ++number) {
      EXPECT_EQ(index.ver[number].date, versions[number].date) << trace << number;
      EXPECT_EQ(index.ver[number].lastdate, versions[number].date) << trace << number;
      EXPECT_FALSE(index.ver[number].damaged) << trace << number;
    }
    // -until takes the date that the blocks agree on, also when the c block is dated after it.
    for (const int64_t until : {int64_t{version}, versions[version].date, versions[version].date - 1}) {
      query.until = until;
      testing::internal::CaptureStdout();
      read(damaged);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(files(), stored[until == versions[version].date - 1 ? version - 1 : version]) << trace << until;
    }
    // The next case needs a complete read again before it sets its own limits.
    query.until = JournalQuery::kNoVersionLimit;
  }
}

TEST_F(JournalReaderTest, NamelessStreamedSegmentsContinueAFile) {
  query.streaming_date = kDate;
  // The first segment has no name and no predecessor, so it takes the archive's name without its
  // extension. The second has its backslash turned into a slash, and the third, again without a
  // name, adds fragment 3 to it.
  read(JournalBuilder().streamed_block("", "1").streamed_block("x\\y", "2").streamed_block("", "3").bytes());
  EXPECT_THAT(index.dt.at("a").ptr, ElementsAre(1));
  EXPECT_THAT(index.dt.at("x/y").ptr, ElementsAre(2, 3));
  // The size of a streamed file is not known from its segments.
  EXPECT_EQ(index.dt.at("x/y").size, -1);
  EXPECT_EQ(index.ver.size(), 2);
}

TEST_F(JournalReaderTest, AFileIsOrderedWhenItNeverReturnsToAnEarlierBlock) {
  JournalBuilder journal;
  // Takes number 1, so that each later fragment holds its own number as text. Fragments 1 to 4
  // form the first block, 5 to 7 the second.
  journal.fragment("");
  for (const char* content : {"2", "3", "4"}) journal.fragment(content);
  journal.end_block();
  for (const char* content : {"5", "6", "7"}) journal.fragment(content);
  // "within" jumps about in the second block and then names only the empty fragment 1, while
  // "back" needs the first block after the second.
  journal.record("run", {3, 4, 5, 6}).record("within", {7, 5, 5, 1}).record("back", {6, 3});
  journal.record("two runs", {2, 3, 4, 2, 3, 4});
  const ScopedOverride to_stdout(g_stdout, true);
  read(journal.commit().bytes());
  for (const auto& [name, entry] : index.dt) EXPECT_EQ(entry.isordered, name == "run" || name == "within") << name;
  // Being out of order is no obstacle to reading: fragments 6 and 3 come out in the order of the
  // record.
  EXPECT_EQ(content_of("back"), "63");
}

TEST_F(JournalReaderTest, OnlyARegularFileOfTheSameBytesEqualsItsEntry) {
  JournalBuilder journal;
  const std::string large = random_content(600000);
  // Two fragments of very different size, so the comparison has to go on past the first one.
  read(journal.record("f", {journal.fragment("ab"), journal.fragment(large)}).commit().bytes());
  const auto equals = [&](const std::string& path) {
    return compare_file_to_entry(index, "f", index.dt.at("f"), path).equal;
  };
  write_file("f", "ab" + large);
  write_file("longer", "ab" + large + "c");
  ASSERT_THAT(shell("ln -s f link; cp f changed"), ExitsWith(0));
  flip_byte("changed", -1);
  EXPECT_TRUE(equals("f"));
  // One byte too many, a different last byte, a link to an equal file, no file, and a folder. The
  // link shows that equal bytes are not enough.
  for (const char* path : {"longer", "changed", "link", "none", "."}) EXPECT_FALSE(equals(path)) << path;
}

TEST_F(JournalReaderTest, AChangedNumberGivesNoFileTheFragmentOfAnother) {
  JournalBuilder journal;
  journal.file("a", "one").end_block().file("b", "two").file("c", "six").end_block().file("d", "ten").commit();
  for (const char digit : {'1', '3', '9'}) {
    std::string archive = journal.bytes();
    // The h block of the second data block starts at fragment 2, and the last of its ten digits is
    // changed. With 3, the file c, which uses fragment 3, would get "two", the content of b; 1
    // would claim the fragment of a, and 9 would leave a gap. The block has to be skipped, so that
    // c fails to read and does not return foreign content.
    archive[archive.find("h0000000002") + 10] = digit;
    EXPECT_EQ(read(archive).skipped_blocks, 1) << digit;
    EXPECT_ANY_THROW(content_of("c")) << digit;
    EXPECT_EQ(content_of("a") + content_of("d"), "oneten") << digit;
  }
}

}  // namespace
