/*
 * Compresses sample data by many methods, decompresses the result and compares bytes and SHA-1
 * digests, so a method passes only if its codes can be undone. The round-trip tests go through
 * expect_round_trip, which hands the block to only_segment_of and returns the compressed size for
 * the tests that also bound it. The work budget test drives the decompressor itself, because it
 * needs the instruction counts afterwards. The last tests cover the labels of a segment and the
 * method strings that check_method must refuse by throwing.
 */
#include "engine/compress_block.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "engine/block_decompressor.h"
#include "engine/engine_support.h"
#include "engine/method_levels.h"
#include "engine/sample_data.h"
#include "engine/sha1.h"

namespace engine {
namespace {

struct Segment {
  std::string name;
  std::string comment;
  std::string data;
  // Empty when the segment was written without a checksum.
  std::optional<SHA1::Digest> sha1;
};

// The calls follow the order of the stream: block, name, comment, data, then the segment's end,
// which yields the digest. The output is set before decompress() so that the data has somewhere to
// go. The last check asks for one more segment and one more block and expects neither, so a block
// that is split or followed by another fails here.
Segment only_segment_of(StringBuffer& block) {
  BlockDecompressor decompressor(&block);
  StringWriter name, comment;
  StringBuffer data;
  EXPECT_TRUE(decompressor.find_block() && decompressor.read_segment_name(&name));
  decompressor.read_segment_comment(&comment);
  decompressor.set_output(&data);
  decompressor.decompress();
  const auto sha1 = decompressor.read_segment_end();
  EXPECT_FALSE(decompressor.read_segment_name() || decompressor.find_block());
  return {name.text, comment.text, std::string(data.view()), sha1};
}

// Returns the compressed size.
size_t expect_round_trip(std::string_view method, const std::string& data) {
  SCOPED_TRACE(std::string(method) + " on " + std::to_string(data.size()) + " bytes");
  StringBuffer in, block;
  in.write(data);
  compress_block(in, block, method);
  const Segment segment = only_segment_of(block);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both strings, which can be over 16
  // MiB long.
  EXPECT_TRUE(segment.data == data);
  EXPECT_EQ(segment.sha1, SHA1::of(data));
  return block.size();
}

void expect_round_trips(std::string_view method) {
  // Static, so the samples are built once and shared by all calls. The empty string is the edge
  // case of a block with no data at all.
  static const std::string samples[] = {sample_text(20'000), sample_executable(20'001), random_bytes(9'002),
                                        dense_calls(3'003),  std::string(5'004, 0),     ""};
  for (const std::string& sample : samples) expect_round_trip(method, sample);
}

class EveryLevel : public testing::TestWithParam<int> {};
// Range excludes its end, so the levels are 0 to 5.
INSTANTIATE_TEST_SUITE_P(, EveryLevel, testing::Range(0, 6));

TEST_P(EveryLevel, RestoresEveryKindOfDataUnderEveryBlockType) {
  std::set<std::string> tried;
  // Each value packs two arguments: the quotient runs from 0 to 255 and the remainder from 0 to 3.
  // At level 1, type 42 gives "14,10,2".
  for (int type = 0; type < 1024; ++type) {
    const std::string level =
        std::to_string(GetParam()) + "4," + std::to_string(type / 4) + "," + std::to_string(type % 4);
    // Many types expand to the same method. The set holds the expanded strings, and insert()
    // reports whether one is new, so each distinct method runs only once per level.
    if (tried.insert(expand_method_level(level, {})).second) expect_round_trips(level);
  }
}

TEST(CompressBlock, RestoresEveryKindOfDataUnderAdvancedMethods) {
  for (const char* method :
       {"x", "s4", "x4,8", "x4,4c0", "x6,5,4,0,3,24", "x4,6,12,0,7,25,1c0,0,511i2", "x4,7ci1", "x5,3", "x5,7ci1",
        "x4,2,65,0,7,25", "x4,2,65,0,3,20", "x0,2,1,0,2,8", "x0,2,64,0,0,0", "x0,1,4,8,5,16,2", "x11,1,4,0,2,12",
        "x4,1,4,8,3,22,15000", "x0,1,4,0,2,21,40", "x0,0c1256,7,1300,15,300w3,48,10,255a16,1,2m20t12s9"}) {
    // A refusal throws and ends the test here, so this also proves that check_method accepts each
    // method that the round trips use.
    check_method(method);
    expect_round_trips(method);
  }
}

TEST(CompressBlock, RestoresBlocksShorterThanAnyWindow) {
  for (const char* method : {"x0,4", "x0,5,4,0,3,20", "x0,6,1,2,3,21,1", "x0,7", "x5,7"}) {
    // Sizes 0 to 23 include the empty block and blocks too short to hold a single minimum match or
    // look-ahead.
    for (size_t size = 0; size < 24; ++size) expect_round_trip(method, dense_calls(size));
  }
}

TEST(CompressBlock, CodesOffsetsBeyond16MiB) {
  const std::string repeated = random_bytes(100'000);
  // The second copy starts 100,000 + 16,777,216 bytes after the first, which is more than 2^24.
  // Random bytes do not compress, so two literal copies would take about 200,000 bytes. The first
  // bound of 150,000 can therefore hold only if the far copy is coded as a match.
  const std::string data = repeated + std::string(16 << 20, 0) + repeated;
  EXPECT_LT(expect_round_trip("x5,1,4,0,3,20", data), 150'000u);
  EXPECT_LT(expect_round_trip("x5,2,64,0,3,20", data), 580'000u);
}

TEST(CompressBlock, GivesThePostProcessorRoomForABlockLargerThanTheMethodSays) {
  // MethodLevels tests show that level 1 leaves "x0" for "x1" above 1,044,480 bytes. Both inputs
  // here, of 2,200,000 and 1,100,000 bytes, exceed that and still ask for x0.
  const std::string data = random_bytes(1'100'000);
  expect_round_trip("x0,1,4,0,3,20", data + data);
  expect_round_trip("x0,3", data);
}

// The largest share of its allowance that a machine uses.
double heaviest_share_of_allowance(std::string_view method, const std::string& sample) {
  StringBuffer in, block, out;
  in.write(sample);
  compress_block(in, block, method);
  BlockDecompressor decompressor(&block);
  EXPECT_TRUE(decompressor.find_block() && decompressor.skip_segment_name());
  decompressor.skip_segment_comment();
  // The limit equals the exact size of the data, so the whole sample must still come through under
  // it.
  decompressor.limit_output(sample.size());
  decompressor.set_output(&out);
  decompressor.decompress();
  EXPECT_TRUE(out.view() == sample) << method;
  // Work is read only after decompress(), when the counts cover the whole block. The largest share
  // counts, because each machine has an allowance of its own and one near its limit must not be
  // hidden by an idle one.
  double share = 0;
  for (const MachineWork& machine : decompressor.work()) {
    if (machine.allowance == 0) continue;  // no program
    share = std::max(share, static_cast<double>(machine.instructions) / static_cast<double>(machine.allowance));
  }
  return share;
}

// Runs of zeros make the longest matches from the fewest codes; E8E9 adds a pass over the whole block at its end; a
// BWT inverts a whole block at once. A real program must leave most of its work budget unused.
TEST(CompressBlock, TheHeaviestProgramsUseLittleOfTheirWorkBudget) {
  constexpr double kMostShare = 0.2;
  // This is 1,044,480 bytes, the largest block for which level 1 still expands to an x0 method.
  constexpr size_t kFullBlock = (1 << 20) - 4096;
  const std::string samples[] = {std::string(kFullBlock, 0), sample_text(kFullBlock), dense_calls(kFullBlock)};
  for (const char* method : {"0",
                             "1",
                             "2",
                             "3",
                             "4",
                             "5",
                             "x4,0",
                             "x4,1,4,0,3,20",
                             "x4,2,4,0,3,20",
                             "x4,3",
                             "x4,4",
                             "x4,5,4,0,3,20",
                             "x4,6,4,0,3,20",
                             "x4,7",
                             "s4,1,4,0,3,20",
                             "s4,3",
                             "s4,7",
                             "s4,0c0,0,0",
                             "x4,0c0,0,0",
                             "x4,0a24,0,0",
                             "x4,0w1,65,26,223,20,0",
                             "x4,0c0m8,24",
                             "x4,0c0s8,32,255",
                             "x4,0c0c0t8,24",
                             "x0,5,4,0,3,20",
                             "x0,5,4,0,2,12",
                             "x0,6,12,0,7,21,1c0,0,511i2",
                             "x0,3ci1",
                             "x0,7ci1"}) {
    // Zeros, text and dense calls each strain a different part of the programs, so every method
    // meets all three.
    for (const std::string& sample : samples) {
      EXPECT_LE(heaviest_share_of_allowance(method, sample), kMostShare) << method << " on " << sample.substr(0, 20);
    }
  }
  // The longest matches of all, at the size of the largest block that this system writes by default. With E8E9 after
  // LZ77 the whole block is built in M before the first byte is put out.
  const std::string zeros(16 << 20, 0);
  for (const char* method :
       {"1", "x4,1,4,0,3,20", "x4,2,4,0,3,20", "s4,1,4,0,3,20", "x4,5,4,0,3,24", "s4,5,4,0,3,24", "x4,6,12,0,7,25,1"}) {
    EXPECT_LE(heaviest_share_of_allowance(method, zeros), kMostShare) << method;
  }
}

TEST(CompressBlock, HigherLevelsCompressTextBetter) {
  const std::string text = sample_text(100'000);
  size_t previous = SIZE_MAX;
  for (const char* level : {"0", "1", "2", "3,128,1", "5,128,1"}) {
    const size_t size = expect_round_trip(level, text);
    // exchange() stores the new size and returns the one before it, so each level must be strictly
    // smaller than its predecessor. SIZE_MAX lets the first level pass.
    EXPECT_LT(size, std::exchange(previous, size)) << level;
  }
}

TEST(CompressBlock, RunsOnSeveralThreadsAtOnce) {
  // A jthread joins when it is destroyed, so the vector waits for all four threads before the test
  // returns.
  std::vector<std::jthread> threads;
  for (size_t i = 0; i < 4; ++i) {
    // `i` is captured by value because the loop changes it while the threads run. Dropping the
    // first i bytes gives each thread different data, so state shared by mistake would show up as
    // a wrong round trip.
    threads.emplace_back([i] {
      for (const size_t size : {90'000, 9'000, 50'000}) expect_round_trip("1", sample_text(size).substr(i));
    });
  }
}

TEST(CompressBlock, LabelsItsSegment) {
  StringBuffer in, block;
  in.write("hello");
  compress_block(in, block, "0", "name", "jDC\x01", /*dosha1=*/false);
  const Segment labelled = only_segment_of(block);
  EXPECT_EQ(labelled.name, "name");
  // The comment begins with the size of the input, 5 for "hello", then a space and the caller's
  // text. Without such text the size stands alone, as checked below.
  EXPECT_EQ(labelled.comment, "5 jDC\x01");
  EXPECT_FALSE(labelled.sha1);

  // The second block goes into the same buffer. only_segment_of has already consumed the first,
  // and must again find exactly one segment.
  compress_block(in, block, "0");  // `in` has been read to its end by now
  const Segment plain = only_segment_of(block);
  EXPECT_EQ(plain.comment, "5");
  EXPECT_EQ(plain.data, "hello");
}

TEST(CheckMethod, RefusesWhatWouldLoseDataOrFailInAWorker) {
  // Maps a part of the expected message to the methods that must cause it. For example, 2147483648
  // is 2^31, one more than a signed 32-bit integer can hold.
  const std::map<std::string, std::vector<const char*>> refusals = {
      {"invalid method argument",
       {"x4,9", "x4,11", "x13", "x4,2147483648", "x4c99999999999", "14,99999999999", "x4,1,4,0,9,8", "x4,1,4,0,32,99",
        "x12,1,4,0,3,32"}},
      {"match length $3 too small", {"x4,1,3,0,3,20", "x4,2,0,0,3,25"}},
      {"number too low", {"x4c99000", "x4ci990"}},
      {"number too high", {"x4w2000000000", "x4cm2000000000", "x4,2,256,0,3,20"}},
      {"max size for", {"x4cm33"}},
  };
  for (const auto& [message, methods] : refusals) {
    for (const char* method : methods) {
      // error_of returns an empty string when nothing is thrown, which contains none of these
      // messages, so a method that is wrongly accepted fails too.
      EXPECT_THAT(error_of([&] { check_method(method); }), testing::HasSubstr(message)) << method;
    }
  }
  // These look odd but must be accepted; an exception here would fail the test.
  for (const char* method : {"04", "411", "96", "x11,2,5,0,7,321"}) check_method(method);
}

}  // namespace
}  // namespace engine
