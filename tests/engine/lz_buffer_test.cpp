/*
 * Checks the transforms that run before modelling: LZ77 in two formats, BWT and E8E9. transform()
 * pulls a whole block through LZBuffer, while lz77_codes() drives the encoder alone so that its
 * code paths can be compared. Some tests compare exact bytes or sizes rather than round trips,
 * because a worse choice of matches would still decode correctly.
 */
#include "engine/lz_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/e8e9.h"
#include "engine/engine_support.h"
#include "engine/lz77.h"
#include "engine/sample_data.h"

namespace engine {
namespace {

// The block is taken by value because the buffer gets a writable view of it, and E8E9 changes
// bytes in place. The view must also outlive the buffer, which it does as a parameter.
std::string transform(std::string_view method, std::string block) {
  LZBuffer buffer(as_block(block), parse_method(method).arguments);
  StringBuffer out;
  stream_copy(buffer, out, INT64_MAX);
  EXPECT_EQ(buffer.get(), -1);
  return std::string(out.view());
}

TEST(LZBuffer, WritesTheThreeFormats) {
  // The output is the last column of the sorted suffixes, with FF where the end of the block
  // falls. That is position 4 here, repeated at the end as four bytes, low byte first. An empty
  // block has only the marker, at position 0.
  EXPECT_EQ(transform("x0,3", "banana"),
            "annb\xFF"
            "aa" +
                unhex("04000000"));
  EXPECT_EQ(transform("x0,3", ""), unhex("ff00000000"));
  EXPECT_EQ(transform("x0,1,4,0,0,8", ""), "");

  // One literal, then 20 bytes at offset 1.
  EXPECT_EQ(transform("x0,1,4,0,1,21", std::string(21, 'a')), unhex("080b0d"));
  EXPECT_EQ(transform("x6,1,4,0,1,27", std::string(21, 'a')), unhex("080b0d00"));
  // 00 announces one literal, 61. Then 50 is 40 plus 16, a length of 16 above the minimum of 4, so
  // 20, and the two zero bytes hold the offset minus 1.
  EXPECT_EQ(transform("x0,2,4,0,1,21", std::string(21, 'a')), unhex("0061 500000"));

  // No piece of a long match falls below the minimum.
  EXPECT_EQ(transform("x0,2,4,0,1,21", std::string(1 + 71, 'a')), unhex("0061 7f0000 400000"));
  // One code holds at most 63+4 = 67 bytes. Taking 67 of 68 would leave 1, too short for a match,
  // so the first piece is cut to 64 and leaves 4.
  EXPECT_EQ(transform("x0,2,4,0,1,21", std::string(1 + 68, 'a')), unhex("0061 7c0000 400000"));
  // A run of literals holds at most 64, so the 65th needs a run of its own.
  EXPECT_EQ(transform("x0,2,65,0,1,21", std::string(65, 'a')), "\x3F" + std::string(64, 'a') + unhex("0061"));
}

// A round trip passes whichever matches are chosen. These sizes come from a plain, slow model of the search.
TEST(LZBuffer, ChoosesTheSameMatchesAsEver) {
  const std::string block = sample_text(300'000) + random_bytes(10'000) + std::string(100'000, 0) + sample_text(999);
  const std::pair<const char*, size_t> cases[] = {
      {"x0,1,4,0,1,15", 78739},  {"x0,1,5,0,3,20", 68623},   {"x6,5,4,8,4,18,1", 64699},
      {"x0,2,1,0,2,10", 226403}, {"x0,1,4,0,7,21,1", 58670}, {"x0,2,12,0,7,21,3", 87746},
  };
  for (const auto& [method, size] : cases) EXPECT_EQ(transform(method, block).size(), size) << method;
}

// Small blocks share the thread's table, and larger ones the pool's.
TEST(LZBuffer, ABlockLeavesNothingInTheTableForTheNext) {
  for (const size_t size : {16'000, 100'000}) {
    const std::string first = transform("x0,1,5,0,3,20", sample_text(size));
    // A different and longer block comes between two equal ones. Entries left over from it could
    // change the matches of the third, whose output must equal the first.
    transform("x0,1,5,0,3,20", sample_text(2 * size).substr(100));
    EXPECT_TRUE(transform("x0,1,5,0,3,20", sample_text(size)) == first) << size;
  }
}

std::string lz77_codes(std::string_view method, std::span<const uint8_t> block, CodePath path) {
  const auto encoder = make_lz77_encoder(block, parse_method(method).arguments, path);
  std::string codes;
  // An empty piece marks the end. Each piece is copied before the next is requested.
  for (auto piece = encoder->next_piece(); !piece.empty(); piece = encoder->next_piece())
    codes.append(piece.begin(), piece.end());
  return codes;
}

// Many candidates, near and far, that agree for a few bytes or for hundreds, and again behind a difference.
std::string altered_repeats(size_t size) {
  // A fixed seed and plain remainders, without a library distribution, give the same text on every
  // platform.
  std::mt19937 random(1);
  const auto below_some_power = [&](unsigned powers) {
    // % binds tighter than <<, so the limit is a power of two from 2 to 2^powers. Picking the
    // power first makes small values far more common than an even draw would.
    const size_t limit = size_t{2} << random() % powers;
    return random() % limit;
  };
  std::string text = "ab";
  while (text.size() < size) {
    const size_t offset = 1 + below_some_power(18) % text.size();
    // Copies byte by byte while the text grows, so an offset shorter than the run repeats its own
    // output. The offset never exceeds the size, which is at least 2 from the start.
    for (size_t left = below_some_power(8); left > 0; --left) text += text[text.size() - offset];
    text += static_cast<char>(random() % 4);
  }
  return text;
}

TEST(Lz77, TheFastestPathWritesTheCodesOfThePortableOne) {
  const std::string mixed = altered_repeats(150'000) + random_bytes(10'000) + sample_text(50'000);
  const std::string zeros(70'000, 0);
  for (std::string block : {mixed, zeros + mixed + zeros}) {
    for (const char* method : {"x0,1,5,0,3,20", "x0,1,4,0,1,15", "x4,1,6,0,2,6", "x7,1,4,0,0,2", "x12,1,32,0,3,12",
                               "x0,2,2,0,3,10", "x1,2,7,0,3,16", "x0,1,5,0,3,16,900"}) {
      EXPECT_TRUE(lz77_codes(method, as_block(block), CodePath::kFastest) ==
                  lz77_codes(method, as_block(block), CodePath::kPortable))
          << method;
    }
  }
}

// The call at 100 has target 0 and becomes 100, or 64 in hex. The one at 105 has target -1:
// ffffff+69 gives 68 in the low three bytes, and the top byte stays ff. A top byte of 01 is
// neither 00 nor ff, so that target is kept, as is the last call, which has only three bytes after
// it.
TEST(E8e9, AddsThePositionToNearTargetsOnly) {
  std::string block = std::string(100, 0) + unhex("e800000000 e9ffffffff e800000001 e8000000");
  e8e9_forward(as_block(block));
  EXPECT_EQ(block, std::string(100, 0) + unhex("e864000000 e9680000ff e800000001 e8000000"));
}

}  // namespace
}  // namespace engine
