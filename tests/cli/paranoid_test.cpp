// Command p on journals that are put together by hand, so that each can be wrong in exactly one way.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "refdecoder/digests.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// Dates are decimal digits, year first, so kDate + 1 is one second past midnight of 1 January
// 2024.
constexpr int64_t kDate = 20240101000000;
const std::string kMark = " jDC\x01";
// These 13 bytes open each block() and mark its start. Tests count them to count blocks, or change
// one of them to lose a block.
const std::string kTag = "\x37\x6b\x53\x74\xa0\x31\x83\xd3\x8c\xb2\x28\xb0\xd3";

// Copies the low bytes of value as they lie in memory, which gives this order only on a
// little-endian machine. size may be at most 8. 258 gives 02 01 00 00, and a higher part that does
// not fit is dropped.
std::string little_endian(uint64_t value, int size = 4) {
  return {reinterpret_cast<const char*>(&value), size_t(size)};
}

std::string sha1_of(const std::string& data) {
  return std::string(refdecoder::text_of(refdecoder::RefSHA1::of(refdecoder::bytes_of(data))));
}

// The model of a block whose data is stored: no components, and no programs.
const std::string kStored = "\7\0\0\0\0\0\0\0\0"s;

// A block of one segment. Its data goes through no post-processor unless `preamble` names one.
std::string block(const std::string& name, const std::string& comment, const std::string& data,
                  const std::string& model = kStored, const std::string& preamble = "\0"s) {
  // A block is the tag, a header with the model, then the segment: name, comment, the length of
  // the stored bytes in big-endian order, and those bytes. That length counts the preamble, but
  // the SHA-1 behind \xfd is of data alone. Four zero bytes end the data and \xff ends the block,
  // so the last 22 bytes are the checksum between its two marks.
  return kTag + "zPQ\2\1"s + model + '\1' + name + '\0' + comment + "\0\0"s +
         little_endian(__builtin_bswap32(preamble.size() + data.size())) + preamble + data + "\0\0\0\0\xfd"s +
         sha1_of(data) + "\xff";
}

std::string journal_name(char type, uint32_t number, int64_t date = kDate) {
  // The name is 3 + 14 + 1 + 10 = 28 characters; number 1 of type c gives
  // jDC20240101000000c0000000001.
  char name[64];
  std::snprintf(name, sizeof name, "jDC%014ld%c%010u", date, type, number);
  return name;
}

std::string journal_block(char type, uint32_t number, const std::string& data, int64_t date = kDate) {
  return block(journal_name(type, number, date), std::to_string(data.size()) + kMark, data);
}

// csize is the length of the d blocks that follow, by which a reader gets to the h blocks. Zero
// means a version without d blocks, and -1, eight bytes of ff, an unfinished one.
std::string c_block(int64_t csize, int64_t date = kDate) {
  return journal_block('c', 1, little_endian(csize, 8), date);
}

using Fragments = std::vector<std::string>;

// The fragments come first, then their sizes, a zero and their number. The fragments c and ab give
// cab, then 1, 2, 0 and 2 in four bytes each, 19 bytes together. The first id stands in the
// block's name.
std::string d_block_data(const Fragments& fragments) {
  std::string data, sizes;
  for (const std::string& fragment : fragments) data += fragment, sizes += little_endian(fragment.size());
  return data + sizes + little_endian(0) + little_endian(fragments.size());
}

std::string d_block(uint32_t first_id, const Fragments& fragments) {
  return journal_block('d', first_id, d_block_data(fragments));
}

// Starts with the size of the matching d block, which is built again just to measure it, and goes
// on with 24 bytes for each fragment, digest and size. It fits only a d block with the same first
// id and fragments.
std::string h_block(uint32_t first_id, const Fragments& fragments) {
  std::string data = little_endian(d_block(first_id, fragments).size());
  for (const std::string& fragment : fragments) data += sha1_of(fragment) + little_endian(fragment.size());
  return journal_block('h', first_id, data);
}

// A date of zero marks a deletion, and nothing follows the name.
std::string deletion(const std::string& name) { return little_endian(0, 8) + name + '\0'; }

// After date and name come the length of the attributes, the attributes, the number of fragments
// and their ids. The attributes are the letter u, the mode 0100644 in the bytes behind it, and
// extension, so their length is 8 plus that of extension.
std::string record(const std::string& name, const std::string& extension, const std::vector<uint32_t>& ids) {
  std::string bytes = little_endian(kDate, 8) + name + '\0' + little_endian(8 + extension.size()) +
                      little_endian('u' | 0100644 << 8, 8) + extension + little_endian(ids.size());
  for (const uint32_t id : ids) bytes += little_endian(id);
  return bytes;
}

// The attribute extension that holds a digest as text behind its type's code.
std::string coded(const std::string& code, const std::string& digest, size_t size = 76) {
  std::string extension = code + digest;
  extension.resize(size);
  return extension;
}

const std::string kSha1OfAbc = coded("08", "A9993E364706816ABA3E25717850C26C9CD0D89D");
// Fragment 1 is c and fragment 2 is ab, so abc needs the ids in the order 2, 1. Output in the
// order of storage would give cab, which the digest tells apart.
const Fragments kFragments = {"c", "ab"};
const std::string kRecordOfAbc = record("abc", kSha1OfAbc, {2, 1});

std::string version_data(uint32_t first_id = 1) {
  return c_block(d_block(first_id, kFragments).size()) + d_block(first_id, kFragments);
}

// One version with the fragments 1 = "c" and 2 = "ab".
std::string journal(const std::string& records = kRecordOfAbc) {
  return version_data() + h_block(1, kFragments) + journal_block('i', 1, records);
}

std::string with_byte(std::string bytes, size_t offset, char value) {
  bytes.at(offset) = value;
  return bytes;
}

class Paranoid : public Sandbox {
 protected:
  Outcome test(const std::string& archive, const std::string& options = "") const {
    write_file("a.zpaq", archive);
    return run("p a.zpaq " + options);
  }

  // The text may be on either stream. In these tests status 2 stands for a hash that differs, 1
  // for a damaged or missing archive or a warning, and 0 for neither.
  static void expect(const Outcome& outcome, int status, const std::string& text) {
    EXPECT_THAT(outcome, ExitsWith(status)) << text;
    EXPECT_THAT(outcome.screen + outcome.errors, HasSubstr(text));
  }
};

TEST_F(Paranoid, RebuildsTheHashesOfTheLastStateOnly) {
  // No comparison with this digest may happen: second replaces changed and deletes gone, and
  // folder/, .zfs/x, x:$DATA and VFILE-l-filelist.txt are not tested like plain files. Comparing
  // one of them with it would end the run with 2.
  const std::string wrong = coded("08", std::string(40, '1'));
  const std::string first =
      kRecordOfAbc + record("changed", wrong, {1}) + record("gone", wrong, {1}) + record("folder/", wrong, {}) +
      record(".zfs/x", wrong, {1}) + record("x:$DATA", wrong, {1}) + record("VFILE-l-filelist.txt", wrong, {1, 2}) +
      record("empty", coded("01", "D41D8CD98F00B204E9800998ECF8427E"), {}) +
      record("foreign", coded("10", "44BC2CF5AD770999"), {2, 1}) +
      record("long attribute", coded("04", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", 60000),
             {2, 1});
  const std::string second = deletion("gone") + record("changed", kSha1OfAbc, {2, 1});

  const Outcome outcome = test("a stub in front" + journal(first) + c_block(0, kDate + 1) +
                               journal_block('i', 1, second, kDate + 1) + c_block(-1, kDate + 2) + "a torn tail");
  expect(outcome, 0, "All OK (paranoid test)");
  // abc, changed, foreign and long attribute have 3 bytes each and empty has none, which makes
  // five files and 12 hashed bytes.
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("Incomplete transaction"), ContainsRegex("Virtual : +1 "),
                                    ContainsRegex("GOOD    : +5 of +5 "), HasSubstr("hashed bytes 12\n")));
}

// Each version dated before the one it follows is warned of, as parts of another archive or parts in the wrong order
// give them, and is tested like any other; an unfinished one at the end is no version.
TEST_F(Paranoid, WarnsOfEachVersionDatedBeforeTheOneItFollows) {
  const auto version = [](int64_t date, const std::string& records) {
    return c_block(0, date) + journal_block('i', 1, records, date);
  };
  // In seconds past kDate, the versions are dated 0, 2, 1, 3 and 1, so version 3 falls behind 2
  // and version 5 behind 4. The c block at the end is dated 0, earlier than version 5, yet must
  // not be warned of as version 6.
  const Outcome outcome = test(journal() + version(kDate + 2, deletion("gone")) + version(kDate + 1, deletion("x")) +
                               version(kDate + 3, deletion("y")) + version(kDate + 1, deletion("z")) + c_block(-1));
  expect(outcome, 1, "Version 3 is dated 2024-01-01 00:00:01, before version 2 of 2024-01-01 00:00:02");
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("Version 5 is dated 2024-01-01 00:00:01, before version 4 of "
                                              "2024-01-01 00:00:03"),
                                    Not(HasSubstr("Version 6")), ContainsRegex("GOOD    : +1 of +1 ")));

  const std::string wrong = record("abc", coded("08", std::string(40, '1')), {2, 1});
  // A hash that differs outranks the warning: the status is 2, not 1.
  expect(test(journal() + version(kDate + 2, deletion("x")) + version(kDate + 1, wrong)), 2, "WITH ERRORS");
}

TEST_F(Paranoid, FragmentIdsMayBeAnywhereInTheirRange) {
  // The ids are 4294967295 and 4294967296, so the second does not fit in 32 bits. The number shown
  // is one more than the last id.
  expect(test(version_data(0xFFFFFFFF) + h_block(0xFFFFFFFF, kFragments)), 0, "frags 4.294.967.297");
}

TEST_F(Paranoid, AStoredHashThatDiffersIsAnErrorAndAMissingOneAWarning) {
  // The ids 1, 2 rebuild cab, not abc.
  const Outcome outcome = test(journal(record("abc", kSha1OfAbc, {1, 2})));
  expect(outcome, 2, "WITH ERRORS");
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("STORED IN ZPAQ: A9993E36"), Not(HasSubstr("FROM FILE"))));

  // As -715 and -nochecksum store files: what decodes cannot be compared, which is no clean bill either.
  const Outcome unhashed = test(journal(record("abc", "", {1})));
  expect(unhashed, 1, "NO HASH :            1 (stored without a hash: decoded, but not compared)");
  EXPECT_THAT(unhashed.screen, AllOf(HasSubstr("Unknown (cannot verify)"), Not(HasSubstr("All OK"))));
  EXPECT_THAT(test(journal(record("abc", coded("3~", "00"), {1}))), ExitsWith(2));
}

TEST_F(Paranoid, VerifyComparesWithTheFileOnDisk) {
  expect(test(journal(), "-verify"), 0, "Unknown (cannot verify)");
  write_file("abc", "abc");
  expect(test(journal(), "-paranoid"), 0, "All OK (paranoid test with check against filesystem)");
  write_file("abc", "abd");
  // With abd on disk it is the comparison with the file that fails; the same archive passes
  // without -verify.
  expect(test(journal(), "-verify"), 2, "FROM FILE     : CB4CC28D");
  expect(test(journal()), 0, "All OK (paranoid test)");
}

TEST_F(Paranoid, StreamingBlocksHaveOnlyTheirChecksumsTested) {
  std::string unchecked = block("g", "", "more");
  // Of the last 22 bytes, the first 21 are the mark \xfd and the digest. A single \xfe takes their
  // place for a segment without a checksum, and \xff stays to end the block.
  unchecked.replace(unchecked.size() - 22, 21, "\xfe");
  const Outcome outcome = test(block("f", "4 20240101000000", "data") + "junk" + unchecked);
  expect(outcome, 0, "not checked");
  EXPECT_THAT(outcome.screen, ContainsRegex("Total   : +0\n"));
}

TEST_F(Paranoid, FindingNoBlockIsAFailure) {
  expect(run("p missing.zpaq"), 1, "Error at offset 0: archive contains no data");
  expect(shell("mkdir folder.zpaq && $K p folder.zpaq"), 1, "archive contains no data");
  expect(test(random_content(1000)), 1, "archive contains no data");
  // The journal is not encrypted, so decrypting it leaves no block to find.
  expect(test(journal(), "-key wrong"), 1, "archive contains no data");
  expect(test("", "-key any"), 1, "no salt");
}

TEST_F(Paranoid, AProgramThatNeverEndsIsDamage) {
  const std::string valid = version_data() + h_block(1, kFragments);
  const std::string comment = std::to_string(kRecordOfAbc.size()) + kMark;
  // The length 11 counts four sizes, the number of components, the two bytes of const, a zero, the
  // two bytes of jmp and a zero. The jump is counted from behind its operand, so -2 leads back to
  // the jmp itself and the context program never halts.
  const std::string endless_context = "\x0b\0\0\0\0\0\1\1\x80\0\x3f\xfe\0"s;  // const 128, under jmp -2
  // A leading 1 announces a post-processor, and two bytes give the length of its program; the
  // default preamble, a single 0, announces none.
  const auto post_processor = [](const std::string& program) {
    return "\1"s + little_endian(program.size(), 2) + program;
  };
  const std::pair<std::string, const char*> cases[] = {
      {block(journal_name('i', 1), comment, kRecordOfAbc, endless_context), "RefZPAQL work budget exceeded"},
      {block(journal_name('i', 1), comment, kRecordOfAbc, kStored, post_processor("\x3f\xfe")),
       "RefZPAQL work budget exceeded"},
      {block(journal_name('i', 1), comment, kRecordOfAbc, kStored, post_processor("\x39\x3f\xfd")),  // out jmp -3
       "output overflow"},
  };
  for (const auto& [i_block, fault] : cases) {
    expect(test(valid + i_block), 1, "Error at offset " + std::to_string(valid.size()) + ": " + fault + "\n");
  }
}

// The memory that a block declares buys its programs no more work than the size that the block decodes to earns, and
// what they put out earns work only up to that size.
TEST_F(Paranoid, ADeclaredMemoryBuysNoWork) {
  const std::string data = d_block_data({"c"});
  const std::string comment = std::to_string(data.size()) + kMark;
  // The sizes in a header are exponents of two, so \x20 declares 2^32 bytes of M for the
  // post-processor.
  const std::string pm_32 = "\7\0\0\0\0\x20\0\0\0"s;
  const auto post_processor = [](const std::string& program) {
    return "\1"s + little_endian(program.size(), 2) + program;
  };
  const std::pair<std::string, const char*> cases[] = {
      {"\x3f\xfe", "RefZPAQL work budget exceeded"},  // jmp -2
      {"\x39\x3f\xfd", "output overflow"},            // out jmp -3
      {"\x39\x39\x3f\xfc", "output overflow"},        // out out jmp -4
  };
  for (const auto& [program, fault] : cases) {
    const std::string d_block = block(journal_name('d', 1), comment, data, pm_32, post_processor(program));
    // The c block in front takes 104 bytes: 13 of tag, 5 of zPQ\2\1, 9 of model, 1 + 29 for the
    // name, 6 + 2 for the comment, 4 + 1 + 8 for the data and 4 + 22 behind it.
    expect(test(c_block(d_block.size()) + d_block), 1, "Error at offset 104: "s + fault + "\n");
  }
}

// Both decoders refuse the same blocks for their sizes, whatever the blocks' programs do.
TEST_F(Paranoid, HoldsABlockToTheSizesThatReadersAllow) {
  // The sizes of H and M of both programs, the components and the context program
  const auto model = [](const std::string& sizes, const std::string& rest = "\0\0\0"s) {
    return little_endian(sizes.size() + rest.size(), 2) + sizes + rest;
  };
  const auto in_d_block = [](const std::string& header, const std::string& preamble) {
    const std::string data = d_block_data(kFragments);
    const std::string d = block(journal_name('d', 1), std::to_string(data.size()) + kMark, data, header, preamble);
    return c_block(d.size()) + d + h_block(1, kFragments) + journal_block('i', 1, kRecordOfAbc);
  };
  const auto in_i_block = [](const std::string& header) {
    return version_data() + h_block(1, kFragments) +
           block(journal_name('i', 1), std::to_string(kRecordOfAbc.size()) + kMark, kRecordOfAbc, header);
  };
  const std::string halt = "\1\1\0\x38"s;  // a post-processor that puts out nothing
  // In a d block \x20, or 2^32, still passes and \x21 is too big, but the post-processor's sizes
  // count there only when the block has one. An index block is held to less memory: \x1c for H is
  // 2^28 cells of 4 bytes, or 2^30 bytes, and \x1c for M adds 2^28. Raising M to 2^29 is already
  // too much.
  const struct {
    std::string archive;
    int status;
    const char* text;
  } cases[] = {
      {in_d_block(model("\x20\x20\x21\x21"s), "\0"s), 0, "All OK"},  // no post-processor to hold to ph and pm
      {in_d_block(model("\x21\0\0\0"s), "\0"s), 1, "H too big"},
      {in_d_block(model("\0\x21\0\0"s), "\0"s), 1, "M too big"},
      {in_d_block(model("\0\0\x21\0"s), halt), 1, "H too big"},
      {in_d_block(model("\0\0\0\x21"s), halt), 1, "M too big"},
      {in_i_block(model("\x1c\x1c\0\0"s)), 0, "All OK"},  // 2^30 + 2^28 bytes and a little more
      {in_i_block(model("\x1c\x1d\0\0"s)), 1, "index block requires too much memory"},
      {in_i_block(model("\x1c\0\0\0"s, "\1\2\x1d\xff\0\x38\0"s)), 1,  // and a CM of 2^29 contexts
       "index block requires too much memory"},
  };
  for (const auto& row : cases) expect(test(row.archive), row.status, row.text);
}

// Journal segments may share a block. Both decoders hold each segment to its own size, counted from the block's start,
// and not to the room that the segments before it left.
TEST_F(Paranoid, BothDecodersReadJournalSegmentsThatShareABlock) {
  // A version with a file in each of its d blocks, whose h blocks come before its i block.
  const auto with_d_blocks = [](int count) {
    // With one file the blocks are c, d, h, i; with four they are c, four d, four h and i. Joining
    // the last five therefore puts the h blocks and the i block together.
    JournalBuilder journal;
    for (int file = 1; file <= count; ++file)
      journal.file("f" + std::to_string(file), random_content(3000, file)).end_block();
    return journal.commit().bytes();
  };
  const auto blocks_in = [](const std::string& archive) {
    size_t count = 0;
    for (size_t at = archive.find(kTag); at != std::string::npos; at = archive.find(kTag, at + 1)) ++count;
    return count;
  };
  const struct {
    std::string archive;
    int segments;  // the last blocks that are joined
    std::string last_file;
  } cases[] = {
      {with_d_blocks(1), 1, "f1"},
      {with_d_blocks(1), 2, "f1"},
      {with_d_blocks(4), 5, "f4"},
      {journal() + journal_block('i', 2, record("copy", kSha1OfAbc, {2, 1})), 2, "copy"},
  };
  for (const std::string_view model : {kStoredModel, "comp 0 0 0 0 1 0 cm 16 255 hcomp halt end"sv}) {
    for (const auto& [archive, segments, last_file] : cases) {
      SCOPED_TRACE(std::to_string(segments) + " segments up to " + last_file + ", " + std::string(model));
      const std::string joined = with_last_blocks_joined(archive, segments, model);
      // Joining n blocks leaves one tag of n, which shows that the archive really has the shape
      // under test.
      ASSERT_EQ(blocks_in(joined), blocks_in(archive) - segments + 1);
      write_file("a.zpaq", joined);
      for (const char* command : {"i a.zpaq", "p a.zpaq"}) EXPECT_THAT(run(command), ExitsWith(0));
      // The records of abc and its copy hold no CRC-32, which leaves t unsure.
      const Outcome tested = run("t a.zpaq");
      EXPECT_THAT(tested, ExitsWith(last_file == "copy" ? 1 : 0));
      EXPECT_THAT(tested.screen, HasSubstr("no error detected"));
      const Outcome listing = run("l a.zpaq");
      EXPECT_THAT(listing, ExitsWith(0));
      EXPECT_THAT(listing.screen, HasSubstr(" " + last_file + "\n"));
    }
  }
}

TEST_F(Paranoid, NamesEachFaultOfTheStructure) {
  const std::string name = "jDC20240101000000c0000000001";
  const std::string csize = little_endian(0, 8);
  const std::string start = c_block(0);
  const std::string dated_name = little_endian(kDate, 8) + "f\0"s;
  // The i block is the last one. From the start of its tag, 13 + 5 + 2 bytes lead to the four
  // sizes, so byte 23 is the fourth, the M of the post-processor, and 31 declares 2^31 bytes. Byte
  // 5 lies inside the tag, and changing it hides the block.
  const size_t last_tag = journal().rfind(kTag);
  // csize has 8 bytes, so a comment that says 7 overflows and one that says 4294967295 leaves
  // output missing. The fragment sizes 0xFFFFFFFF and 2 add up to 1 in 32 bits, just the one byte
  // that is there, so a sum that wraps would accept them. In journal() the ids are 1 and 2, hence
  // the refusal of 0 and 3; version_data(5) starts at 5, so 4 has no data.
  const std::pair<std::string, const char*> cases[] = {
      {block("\xff", "", ""), "invalid UTF-8 first byte"},
      {block(std::string(65536, 'n'), "", ""), "output overflow"},
      {block(name, "8jDC\x01", csize), "missing size in comment"},
      {block(name, "x8" + kMark, csize), "missing size in comment"},
      {block(name, "4294967296" + kMark, csize), "size in comment > 4294967295"},
      {block(name, "4294967295" + kMark, csize), "incomplete output"},
      {block(name, "7" + kMark, csize), "output overflow"},
      {block("f", "", "") + start, "journaling block after streaming block"},
      {start + block("f", "", ""), "streaming block after journaling block"},
      {block(name + "0", "8" + kMark, csize), "filename size not 28"},
      {block(with_byte(name, 0, 'J'), "8" + kMark, csize), "filename not jDC"},
      {block(with_byte(name, 16, 'x'), "8" + kMark, csize), "non-digit in date"},
      {block(with_byte(name, 18, '-'), "8" + kMark, csize), "non-digit in fragment ID"},
      {block(with_byte(name, 18, '5'), "8" + kMark, csize), "fragment ID out of range"},
      {journal_block('c', 0, csize), "fragment ID out of range"},
      {journal_block('e', 1, csize), "type not c,d,h,i"},
      {start + start, "filenames out of order"},
      {journal_block('c', 1, "1234567"), "c block too small"},
      {with_byte(journal(), last_tag + 23, 31), "index block requires too much memory"},
      {with_byte(journal(), journal().find("cab"), 'x'), "Error at offset 104: RefSHA1 mismatch"},

      // Blocks that are lost, whole or by their tag
      {start + d_block(1, kFragments) + h_block(1, kFragments), "csize does not point here"},
      {journal().substr(0, start.size()), "csize does not point here"},
      {version_data(), "missing segment or end of block"},
      {journal().substr(0, last_tag + 5), "missing segment or end of block"},
      {with_byte(journal(), 5, 0), "missing segment or end of block"},
      {with_byte(journal(), version_data().size() + 5, 0), "missing segment or end of block"},
      {with_byte(journal(), last_tag + 5, 0), "missing segment or end of block"},

      {start + journal_block('d', 1, "1234567"), "d block too small"},
      {start + journal_block('d', 1, little_endian(2) + little_endian(0)), "missing ID"},
      {start + journal_block('d', 1, "abc" + little_endian(1) + little_endian(1)), "frag list too big"},
      {start + journal_block('d', 1, "a" + little_endian(0xFFFFFFFF) + little_endian(2) + little_endian(2ull << 32, 8)),
       "bad frag size list"},
      {version_data() + d_block(2, {"x"}), "duplicate frag ID"},
      {version_data() + journal_block('h', 1, "12345"), "bad h block size"},
      {version_data() + h_block(1, {"c", "ab", "x"}), "no matching d block"},
      {version_data() + h_block(1, {"c", "ba"}), "frag size or hash mismatch"},
      {version_data() + journal_block('h', 1, "1234" + sha1_of("c") + little_endian(2)), "frag size or hash mismatch"},

      {journal(kRecordOfAbc + "1234567"), "missing date"},
      {journal(little_endian(0, 8) + "f"), "missing NUL in filename"},
      {journal(deletion(std::string(65536, 'n'))), "filename size > 65535"},
      {journal(deletion("caf\xe9")), "invalid UTF-8 extra byte"},
      {journal(dated_name + "123"), "missing attr size"},
      {journal(dated_name + little_endian(65536)), "attr size > 65535"},
      {journal(dated_name + little_endian(3) + "u1"), "missing attr"},
      {journal(dated_name + little_endian(0)), "missing frag ptr size"},
      {journal(dated_name + little_endian(0) + little_endian(0xFFFFFFFF) + little_endian(1)), "missing frag ID"},
      {journal(record("f", "", {0})), "frag ID out of range"},
      {journal(record("f", "", {3})), "frag ID out of range"},
      {version_data(5) + journal_block('i', 1, record("f", "", {4})), "missing frag data"},
  };
  // The newline holds the message to its end, so a longer one would not match.
  for (const auto& [archive, fault] : cases) expect(test(archive), 1, fault + "\n"s);
}

}  // namespace
