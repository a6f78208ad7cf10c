/*
 * Writes blocks with the compressor, reads them back with the decompressor, and checks both the
 * exact bytes and the behavior on bad input. write_block and read_all carry the round trips;
 * handwritten hex covers layouts and faults that the writer would not produce. Reading follows a
 * fixed order: find a block, then for each segment its name, its comment, its data and its end.
 * Later tests tell the reader the decoded size and check that output and executed instructions
 * stay within the limits that follow from it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/block_compressor.h"
#include "engine/block_decompressor.h"
#include "engine/block_format.h"
#include "engine/engine_support.h"
#include "support/crafted_block.h"

namespace engine {
namespace {

using Segments = std::vector<std::string>;

// With no components there is nothing to model, so the data is stored as plain chunks, each behind
// its length.
constexpr std::string_view kStored = "comp 0 0 0 0 0 hcomp end";
constexpr std::string_view kAllComponents =
    "comp 0 0 0 0 9 0 const 160 1 cm 12 255 2 icm 8 3 isse 8 2 4 match 10 12 5 avg 1 3 100 6 mix 8 0 6 24 255 "
    "7 mix2 4 5 6 24 255 8 sse 8 7 32 255 hcomp *d=0 hashd halt end";
// Passes bytes through, but only at the end of the segment, from M.
constexpr std::string_view kCollecting =
    "pcomp copy ; a> 255 ifnot *b=a b++ halt endif do a=c a<b if a=*c out c++ forever endif halt end";

// Stored and modeled data, each without and with a post-processor. The 18 gives that program an M
// of 2^18 = 262,144 bytes, enough to collect the longest segment used with it. At the end of a
// segment its loop stops when c has caught up with b, so the next segment continues from there.
const std::vector<std::string> kConfigs = {
    std::string(kStored),
    std::string(kAllComponents),
    "comp 0 0 0 18 0 hcomp " + std::string(kCollecting),
    "comp 0 0 0 18 1 0 icm 5 hcomp halt " + std::string(kCollecting),
};

// For 3 this gives "1\n2\n3\n". The length grows with the digits: 15000 gives 78,894 bytes, which
// is more than one stored chunk holds.
std::string numbers_up_to(int last) {
  std::string lines;
  for (int i = 1; i <= last; ++i) lines += std::to_string(i) + "\n";
  return lines;
}

StringBuffer buffer_of(std::string_view bytes) {
  StringBuffer buffer;
  buffer.write(bytes);
  return buffer;
}

// The calls have to come in this order: output, tag, block, then name, input, data and end for
// each segment. The writer is passed in so that a test can reuse it; its pointer to `out` is
// replaced at the start of the next call.
std::string write_block(BlockCompressor& writer, std::string_view config, const Segments& segments, bool with_sha1) {
  StringBuffer out;
  writer.set_output(&out);
  writer.write_locator_tag();
  writer.begin_block_from_config(config);
  for (const std::string& data : segments) {
    StringBuffer in = buffer_of(data);
    writer.begin_segment("n", "c");
    writer.set_input(&in);
    // The input goes in two parts to exercise the limit: "hello" is taken as 2 bytes, then 3. For
    // an empty segment the limit is 0, and the call still reports that it may continue; only the
    // second call finds the end.
    EXPECT_TRUE(writer.compress_input(std::ssize(data) / 2));
    EXPECT_FALSE(writer.compress_input());
    writer.end_segment(with_sha1 ? std::optional(SHA1::of(data)) : std::nullopt);
  }
  writer.end_block();
  return std::string(out.view());
}

std::string write_block(std::string_view config, const Segments& segments, bool with_sha1 = true) {
  BlockCompressor writer;
  return write_block(writer, config, segments, with_sha1);
}

// Decodes every segment of every block, `step` bytes at a time.
Segments read_all(std::string_view stream, int64_t step = -1) {
  StringBuffer in = buffer_of(stream);
  BlockDecompressor reader(&in);
  SHA1 sha1;
  // One SHA1 object serves the whole stream, so result() has to be taken once per segment and
  // start the next digest afresh.
  reader.set_sha1(&sha1);
  Segments segments;
  while (reader.find_block()) {
    // False here means the end of the block, not of the stream; the outer loop then looks for
    // another block.
    while (reader.skip_segment_name()) {
      StringBuffer out;
      reader.set_output(&out);
      reader.skip_segment_comment();
      while (reader.decompress(step)) continue;
      const SHA1::Digest computed = sha1.result();
      // A segment without a stored checksum compares the computed digest with itself and passes. A
      // mismatch throws, so callers meet it like any error of the reader.
      if (reader.read_segment_end().value_or(computed) != computed) throw std::runtime_error("wrong SHA-1");
      segments.emplace_back(out.view());
    }
  }
  return segments;
}

TEST(Block, StoredLayoutIsExact) {
  // After "zPQ" come level 2, type 1 and a little-endian header size of 7: five zeros for the four
  // memory sizes and the component count, then the end bytes of COMP and HCOMP.
  const std::string start = std::string(block_format::kLocatorTag) + "zPQ" + unhex("0201 0700 0000000000 00 00");
  // The length 6 is big-endian and counts the 00 that says "no post-processing" plus the five
  // letters. Only the first segment carries that 00, so the empty second one goes straight to its
  // zero length. fe ends a segment without a checksum, ff the block. Passing the input in two
  // parts leaves no trace.
  EXPECT_EQ(write_block(kStored, {"hello", ""}, false),
            start + unhex("01 6e00 6300 00 00000006 00 68656c6c6f 00000000 fe  01 6e00 6300 00 00000000 fe ff"));

  // The leading 00 counts toward the chunk, so 65,536 letters make 65,537 bytes: one full chunk
  // with 65,535 letters, and the last letter alone in a second.
  const std::string data(65536, 'x');
  EXPECT_EQ(write_block(kStored, {data}, false),
            start + unhex("01 6e00 6300 00 00010000 00") + data.substr(1) + unhex("00000001 78 00000000 fe ff"));
}

// A round trip would still pass if writer and reader changed alike. The fixed size and hash catch
// that: 8,893 bytes of input have to give these 1,835.
TEST(Block, AllNineComponentsCodeTheKnownBytes) {
  const std::string block = write_block(kAllComponents, {numbers_up_to(2000)}, false);
  const std::string segment_start = unhex("01 6e00 6300 00");
  std::string coded = block.substr(block.find(segment_start) + segment_start.size());
  ASSERT_THAT(coded, testing::EndsWith(unhex("00000000 fe ff")));
  // Drops the four zero bytes, fe and ff just checked, leaving only the coder's own output.
  coded.resize(coded.size() - 6);
  EXPECT_EQ(coded.size(), 1835u);
  EXPECT_EQ(sha256_of(coded), unhex("a00fdbcf52040f90a7b694d4fced5cb873987887e104ca5414bfa6bb720a72b5"));
}

TEST(Block, OneWriterAndOneReaderServeManyBlocksAmidJunk) {
  const Segments segments = {"", numbers_up_to(15000), "", std::string(300, '\0')};
  BlockCompressor writer;
  std::string stream;
  Segments expected;
  for (const std::string& config : kConfigs) {
    const std::string block = write_block(writer, config, segments, true);
    // Writing the same block again with the same writer has to give the same bytes, so nothing
    // learned in one block may reach the next.
    EXPECT_EQ(write_block(writer, config, segments, true), block);
    // The "zPQ" after the junk has no locator tag before it and must not start a block. The second
    // copy has lost its tag but follows directly on the first, where a bare "zPQ" is enough. That
    // makes two blocks per configuration.
    stream += "junk zPQ" + block + block.substr(block_format::kLocatorTag.size());
    for (int twice = 0; twice < 2; ++twice) expected.insert(expected.end(), segments.begin(), segments.end());
  }
  EXPECT_TRUE(read_all(stream) == expected);
  EXPECT_TRUE(read_all(stream, 1000) == expected);
}

TEST(Block, SkippingLandsOnTheEndMarkerAndEndsTheDecodingOfThatBlockOnly) {
  const std::string data = numbers_up_to(15000);
  for (const std::string& config : kConfigs) {
    // -1 skips without any call to decompress, 0 calls it for no output, and 20000 stops partway
    // through the 78,894 bytes.
    for (const int decoded_first : {-1, 0, 20000}) {
      SCOPED_TRACE(config + " after " + std::to_string(decoded_first));
      const std::string block = write_block(config, {data, "second"});
      StringBuffer in = buffer_of(block + write_block(config, {"next"}));
      BlockDecompressor reader(&in);
      StringWriter name, comment, out;
      ASSERT_TRUE(reader.find_block() && reader.read_segment_name(&name));
      reader.read_segment_comment(&comment);
      EXPECT_EQ(name.text + comment.text, "nc");
      EXPECT_TRUE(decoded_first < 0 || reader.decompress(decoded_first));
      // The rest of the segment is passed over undecoded, yet the stored checksum is still found
      // and returned.
      EXPECT_EQ(reader.read_segment_end(), SHA1::of(data));

      ASSERT_TRUE(reader.skip_segment_name());
      reader.skip_segment_comment();
      // The model and the post-processor carry over from segment to segment, so after a skip the
      // second one can no longer be decoded, only skipped as well.
      EXPECT_EQ(error_of([&] { reader.decompress(); }), "decompression after skipped segment");
      EXPECT_EQ(reader.read_segment_end(), SHA1::of("second"));
      EXPECT_FALSE(reader.skip_segment_name());
      // The reader fetches ahead, so its buffered bytes are taken off to get the position it has
      // really reached: the first byte after this block.
      EXPECT_EQ(in.size() - in.remaining() - reader.buffered(), block.size());

      reader.set_output(&out);
      // A new block starts with a fresh model, which lifts the ban on decoding.
      ASSERT_TRUE(reader.find_block() && reader.skip_segment_name());
      reader.skip_segment_comment();
      EXPECT_FALSE(reader.decompress());
      EXPECT_EQ(out.text, "next");
    }
  }
}

TEST(Block, ReportsItsModel) {
  StringBuffer in = buffer_of(write_block("comp 1 2 3 4 1 0 cm 16 22 hcomp a=b halt pcomp ; out halt end", {""}));
  BlockDecompressor reader(&in);
  double memory = 0;
  ASSERT_TRUE(reader.find_block(&memory) && reader.skip_segment_name());
  reader.skip_segment_comment();
  // The post-processor's program travels at the start of the first segment's data, so even a
  // request for no output is needed before pcomp_program() can report it.
  reader.decompress(0);
  // H cells take 4 bytes: sizes 1 2 3 4 give 2 * 4 = 8 and 2^2 = 4 for the context program, 2^3 *
  // 4 = 32 and 2^4 = 16 for the post-processor. The CM of 16 bits has 65,536 cells of 4 bytes.
  EXPECT_EQ(memory, 8 + 4 + 32 + 16 + 312 + 4 * 65536);
  // 0c00 counts the 12 bytes after it: four sizes, one component count, the CM with 16 and 22 in
  // hex, an end byte, then the program `a=b halt` with its own.
  EXPECT_EQ(reader.model_header(), unhex("0c00 01020304 01 021016 00 413800"));
  EXPECT_EQ(reader.pcomp_program(), unhex("393800"));
}

// Its second `jt` follows both a comparison and an instruction that overlaps that comparison.
TEST(Block, BranchWithTwoPredecessorsTestsTheMachinesFlag) {
  const std::string block = unhex(
      "7a5051020107000000000000000001660000000000000c010900270147d8270139380000000000fd1dcf0ec2351966fc2b0babee787f535a"
      "2683f130ff");
  // The block stores a checksum behind its fd marker, so read_all compares the digest as well as
  // this test the byte.
  EXPECT_EQ(read_all(block), Segments{"\xd8"});
}

TEST(Block, NamesEachFault) {
  const std::string stored = "0201 0700 0000000000 00 00 ";
  // A segment start with empty name and comment, so each is just its terminator, followed by the
  // reserved zero.
  const std::string segment = stored + "01 00 00 00 ";
  // Level 1 with a single CONST; the header size 0a covers 5 + 2 + 1 + 2 = 10 bytes.
  const std::string modeled = "0101 0a00 0000000001 0180 00 3800 01 00 00 00 ";
  // Each input goes just far enough to reach its fault. 0x21 asks for 2^33 cells, one step past
  // the limit of 32; that is refused only once a segment is decoded, and for the post-processor's
  // M only once a program has been loaded. "01 0200 38" promises two program bytes and gives one.
  const std::pair<std::string, std::string> cases[] = {
      {"03", "unsupported ZPAQ level"},
      {"0102", "unsupported ZPAQL type"},
      {"0101 0700 0000000000 00 00", "ZPAQ level 1 requires at least 1 component"},
      {"0101", "unexpected end of file"},
      {"0101 0a00 0000000001 0a", "Invalid component type"},
      {"0101 0900 0000000001 0180 00 00", "COMP overflows header"},
      {"0201 0700 0000000000 01", "missing COMP END"},
      {"0201 0600 0000000000 00", "missing HCOMP"},
      {"0201 0900 0000000000 00 38", "unexpected end of file"},
      {"0201 0700 0000000000 00 38", "missing HCOMP END"},
      {"0201 0700 2100000000 00 00 01 00 00 00", "H too big"},
      {"0201 0700 0000002100 00 00 01 00 00 00 00000004 01 0100 38", "M too big"},
      {stored + "02", "missing segment or end of block"},
      {stored + "01 61", "unexpected EOF"},
      {stored + "01 00 00 01", "missing reserved byte"},
      {segment + "00000001 02", "unknown post processing type"},
      {segment + "00000003 01 0000", "Empty PCOMP"},
      {segment + "00000004 01 0200 38 00000000", "Unexpected EOS"},
      {segment + "00000004 01 0100 01 00000000", "Bad ZPAQL opcode"},
      {segment + "00000009 00 6162", "missing end of segment marker"},
      {modeled + "00000000", "archive corrupted"},
      {modeled + "00000001 00000001", "decoding end of stream"},
      {modeled + "ffffffff", "unexpected end of file"},
  };
  for (const auto& [hex, error] : cases) EXPECT_EQ(error_of([&] { read_all("zPQ" + unhex(hex)); }), error) << hex;
}

TEST(Block, EveryCutIsAnErrorWhetherDecodedOrSkipped) {
  const auto skip_all = [](std::string_view stream) {
    StringBuffer in = buffer_of(stream);
    BlockDecompressor reader(&in);
    // Skipping never decodes, so a cut has to be noticed from the structure alone.
    for (reader.find_block(); reader.skip_segment_name(); reader.read_segment_end()) reader.skip_segment_comment();
  };
  for (const std::string& config : kConfigs) {
    const std::string block = write_block(config, {numbers_up_to(30), "tail"});
    // A shorter prefix holds no complete "zPQ", so the reader would find no block and report
    // nothing. The full length is left out because it is valid.
    for (size_t length = block.find("zPQ") + 3; length < block.size(); ++length) {
      EXPECT_NE(error_of([&] { read_all(block.substr(0, length)); }), "") << config << " cut at " << length;
      EXPECT_NE(error_of([&] { skip_all(block.substr(0, length)); }), "") << config << " cut at " << length;
    }
  }
}

// Reads the one segment of a block whose reader knows its size, and returns the error with what its programs did.
std::pair<std::string, std::array<MachineWork, 2>> read_known_size(std::string_view block, uint64_t size) {
  StringBuffer in = buffer_of(block), out;
  BlockDecompressor reader(&in);
  reader.set_output(&out);
  // Errors are caught inside, so the reader survives them and can still report its work. The limit
  // has to be set before the first decompress.
  const std::string error = error_of([&] {
    reader.find_block();
    reader.skip_segment_name();
    reader.skip_segment_comment();
    reader.limit_output(size);
    reader.decompress();
    reader.read_segment_end();
  });
  // Checked after a failure too: a block that ends in an error may not have put out more than
  // `size` before it.
  if (out.size() > size) throw std::runtime_error("output beyond the known size");
  return {error, reader.work()};
}

// A loop that a damaged program enters is kept alive by nothing that the block declares: the sizes of H and M (here
// 2^32, the most that a reader allows) earn no instructions.
TEST(Block, DeclaredMemoryBuysNoInstructions) {
  const std::string segment = "01 00 00 00 ";
  // The chunk of 5 bytes is 01 for a program, its length 2, and the two bytes of `jmp -2`. The
  // jump counts from the next instruction, so it lands on itself and loops forever.
  const std::string looping_pcomp = "00000005 01 0200 3ffe 00000000 fe ff";
  const std::string looping_hcomp = "0000 01 0180 00 3ffe 00 ";  // after hh and hm: a CONST, then jmp -2
  const std::string coded = "80ff7f00 00000000";
  // 0x20 is 32 and moves through the header: the post-processor's H, then its M, then all four
  // sizes, then H and M of the context program.
  const std::string cases[] = {
      "0201 0700 0000 2000 00 00 00 " + segment + looping_pcomp,
      "0201 0700 0000 0020 00 00 00 " + segment + looping_pcomp,
      "0201 0700 2020 2020 00 00 00 " + segment + looping_pcomp,
      "0101 0b00 2000 " + looping_hcomp + segment + coded,
      "0101 0b00 0020 " + looping_hcomp + segment + coded,
  };
  for (const std::string& hex : cases) {
    const auto [error, work] = read_known_size("zPQ" + unhex(hex), 1000);
    EXPECT_EQ(error, "ZPAQL work budget exceeded") << hex;
    for (const MachineWork& machine : work) {
      if (machine.instructions == 0) continue;  // not the looping one
      // A round of this loop is a single instruction, so the machine stops at the first one past
      // its allowance.
      EXPECT_EQ(machine.instructions, machine.allowance + 1) << hex;
      // Recomputing the allowance from these five values shows that the sizes of H and M play no
      // part in it.
      EXPECT_EQ(machine.allowance, work_budget::allowance(machine.runs, machine.output, machine.advance,
                                                          machine.components, machine.length))
          << hex;
    }
  }
}

// Blocks built to cost their reader all that the budget allows, or more, and to put out nothing: the one that loops
// beyond its budget stops at the round that passes it, and the others spend what they earn until
// they have decoded what the size that their fragments declare allows.
TEST(Block, CraftedBlocksEndWithinTheirBudget) {
  constexpr uint64_t kLongestRound = 60'016;
  // `machine` indexes the pair that work() returns, so each load is judged by the program that it
  // keeps busy.
  const struct {
    CraftedLoad load;
    std::string error;
    size_t machine;  // the one that spends: the context program, or the post-processor
  } cases[] = {
      {CraftedLoad::kLongContextLoop, "ZPAQL work budget exceeded", 0},
      {CraftedLoad::kContextProgram, "output overflow", 0},
      {CraftedLoad::kPostProcessor, "output overflow", 1},
  };
  for (const auto& [load, error, machine] : cases) {
    const CraftedBlock crafted{.load = load, .size = 20'000, .declared = 1 << 16};
    const uint64_t limit = crafted_output_limit(crafted);
    const auto [found, work] = read_known_size(crafted_d_block(crafted), limit);
    EXPECT_EQ(found, error) << static_cast<int>(load);
    const MachineWork& spent = work[machine];
    EXPECT_EQ(spent.allowance,
              work_budget::allowance(spent.runs, spent.output, spent.advance, spent.components, spent.length));
    EXPECT_EQ(spent.output, 0u);
    EXPECT_LE(spent.runs, work_budget::decoded_limit(limit) + 1);  // the byte beyond it stops the block
    if (error == "output overflow") {
      EXPECT_LE(spent.instructions, spent.allowance) << static_cast<int>(load);
      // More than three quarters of the allowance has to be used, otherwise the block would not
      // test the worst case it was built for.
      EXPECT_GT(spent.instructions, spent.allowance * 3 / 4) << static_cast<int>(load);
    } else {
      EXPECT_GT(spent.instructions, spent.allowance) << static_cast<int>(load);
      // The budget may be overrun by the round that passes it, but by no more than the longest
      // such round.
      EXPECT_LE(spent.instructions, spent.allowance + kLongestRound) << static_cast<int>(load);
    }
  }
}

// The reader knows what a block decodes to; the byte beyond that is damage, whether or not a program puts it out. A
// program that puts out nothing cannot make the model decode much more than that either.
TEST(Block, OutputBeyondTheKnownSizeIsDamage) {
  const std::string data = numbers_up_to(3000);
  // The post-processor halts at once, so any number of decoded bytes gives no output at all.
  const std::string silent = "comp 0 0 0 0 1 0 icm 5 hcomp halt pcomp silent ; halt end";
  const std::string beyond_any_limit = numbers_up_to(40'000);  // more than work_budget::decoded_limit(0)
  // The program is `out` and then a jump of -3, back to the `out`, so it never stops by itself.
  const std::string outputting_forever = "zPQ" + unhex(
                                                     "0201 0700 0000 0000 00 00 00 01 00 00 00 00000006 01 0300 393ffd "
                                                     "00000000 fe ff");
  // The exact size passes and one byte less fails, with and without a post-processor. The silent
  // program puts out nothing, so size 0 is broken there by the 228,894 decoded bytes, which the
  // true size allows.
  const struct {
    std::string block;
    uint64_t size;
    std::string error;
  } cases[] = {
      {write_block(kStored, {data}), data.size(), ""},
      {write_block(kStored, {data}), data.size() - 1, "output overflow"},
      {write_block(kConfigs[2], {data}), data.size(), ""},
      {write_block(kConfigs[2], {data}), data.size() - 1, "output overflow"},
      {write_block(kConfigs[3], {data}), 0, "output overflow"},
      {outputting_forever, 100'000, "output overflow"},
      {write_block(silent, {beyond_any_limit}), beyond_any_limit.size(), ""},
      {write_block(silent, {beyond_any_limit}), 0, "output overflow"},
  };
  for (const auto& [block, size, error] : cases) {
    EXPECT_EQ(read_known_size(block, size).first, error) << size << " of " << block.substr(0, 40);
  }
  // The size is that of the whole block, across its segments.
  const std::string two_segments = write_block(kConfigs[2], {data, data});
  EXPECT_EQ(read_all(two_segments), Segments({data, data}));
  StringBuffer in = buffer_of(two_segments), out;
  BlockDecompressor reader(&in);
  reader.set_output(&out);
  ASSERT_TRUE(reader.find_block() && reader.skip_segment_name());
  reader.skip_segment_comment();
  // The limit is set once and counts on into the second segment: 2 * 13,893 - 1 lets the first
  // through and fails on the very last byte of the second.
  reader.limit_output(2 * data.size() - 1);
  reader.decompress();
  reader.read_segment_end();
  ASSERT_TRUE(reader.skip_segment_name());
  reader.skip_segment_comment();
  EXPECT_EQ(error_of([&] { reader.decompress(); }), "output overflow");
}

TEST(Block, DamagedCodedDataNeverPassesForGood) {
  const Segments segments = {numbers_up_to(200)};
  const std::string block = write_block(kAllComponents, segments);
  std::mt19937 random(1);
  // Starts at the first segment, so the tag and the header stay intact, and runs through to the
  // block's final byte.
  for (size_t position = block.find(unhex("01 6e00 6300")); position < block.size(); ++position) {
    std::string damaged = block;
    // The mask is between 1 and 255, never 0, so the byte always changes.
    damaged[position] ^= static_cast<char>(1 + random() % 255);
    // Starts out as the right answer and is replaced only if read_all returns, so an error counts
    // as a pass.
    Segments decoded = segments;
    error_of([&] { decoded = read_all(damaged); });
    // Damage to the name or comment leaves the data equal, since the checksum covers only the
    // data. No segments at all is accepted too: a 01 turned into ff reads as the end of the block.
    EXPECT_TRUE(decoded == segments || decoded.empty()) << position;
  }
}

}  // namespace
}  // namespace engine
