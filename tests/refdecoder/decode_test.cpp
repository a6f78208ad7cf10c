/*
 * Tests the ZPAQ decoder on blocks written by hand in hex and on modelled blocks made by a small
 * arithmetic encoder. The encoder drives the decoder's own predictor, so a round trip alone cannot
 * reveal an error in the model; fixed digests of the tables and of the coded data cover that.
 * Other tests check the error texts, the limits of component parameters, the memory estimate and
 * truncated input.
 */
#include "refdecoder/decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.h"
#include "refdecoder/digests.h"
#include "refdecoder/predictor.h"

namespace refdecoder {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

// These 13 bytes go ahead of a block that has other data around it, so that the decoder can find
// it. Blocks at the very start of the input are written without them.
const std::string kTag = "376b5374a03183d38cb228b0d3 ";
// After the three-byte mark come the level, 2, and the program type, 1.
const std::string kBlockStart = "7a5051 02 01 ";
// The size 7 is little-endian and counts what follows it: four bytes for the sizes of H and M in
// the two programs, no components, and the two end bytes. Without components the data is stored,
// not coded.
const std::string kStoredBlockStart = kBlockStart + "0700 00000000 00 00 00 ";
// A segment starts with 01, then the name "f" and an empty comment, each closed by a zero, and a
// reserved zero.
const std::string kSegmentF = "01 6600 00 00 ";

// const 160, cm 12 255, icm 8, isse 8 2, match 10 12, avg 1 3 100, mix 8 0 6 24 255, mix2 4 5 6 24 255,
// sse 8 7 32 255, under the context program *d=0 hashd halt.
const std::string kNineComponents =
    "2c00 00000000 09 01a0 020cff 0308 080802 040a0c 05010364 0708000618ff 0604050618ff 09080720ff 00 343c38 00 ";

std::string sha256_of(std::string_view data) { return to_hex(RefSHA256::of(bytes_of(data))); }

BlockHeader header_of(const std::string& hex) {
  // The bytes need a named string, because the reader only looks at them and must not outlive
  // them.
  const std::string header = from_hex(hex);
  RefReader reader(bytes_of(header));
  return read_header(reader);
}

// The writing half of the arithmetic coder, over the decoder's own predictor.
class Encoder {
 public:
  explicit Encoder(const std::string& header_hex) : predictor_(header_of(header_hex)) {}

  // The coded data without the four zeros that close it.
  std::string encode_segment(const std::string& data) {
    for (const uint8_t byte : data) {
      // A 0 bit at probability 0 goes ahead of each byte to say that the data goes on. It costs
      // almost nothing, as it only moves low_ up by one.
      encode_bit(0, 0);
      for (int shift = 7; shift >= 0; --shift) {
        // 2 * p + 1 is odd and so never 0, the probability kept for the flag. The prediction must
        // be taken before update_bit() learns the bit, in the order the decoder follows.
        encode_bit(byte >> shift & 1, 2 * predictor_.predict_bit() + 1);
        predictor_.update_bit(byte >> shift & 1);
      }
    }
    // A 1 at probability 0 marks the end. It makes high_ equal to low_, so the loop in
    // encode_bit() puts out four bytes and thereby flushes the coder.
    encode_bit(1, 0);
    // Only the output is emptied. The predictor keeps what it has learned for the next segment of
    // the block.
    return std::exchange(coded_, "");
  }

 private:
  // The probability is that of a 1, in units of 1/65536. Its 64-bit type keeps the product with a
  // 32-bit range from overflowing.
  void encode_bit(int bit, uint64_t probability) {
    const uint32_t split = low_ + ((high_ - low_) * probability >> 16);
    // A 1 takes the lower part of the range up to and including split, a 0 the part above. At
    // probability 0, split equals low_.
    bit ? high_ = split : low_ = split + 1;
    // A top byte on which both ends agree is settled and goes out. low_ is held at 1 or more
    // because four zero bytes in the code would read as the end of the data.
    for (; (low_ ^ high_) < 1 << 24; high_ = high_ << 8 | 255, low_ = std::max(low_ << 8, 1u)) coded_ += low_ >> 24;
  }

  RefBitPredictor predictor_;
  uint32_t low_ = 1;
  uint32_t high_ = UINT32_MAX;
  std::string coded_;
};

std::string numbers_up_to(int last) {
  std::string lines;
  for (int number = 1; number <= last; ++number) lines += std::to_string(number) + "\n";
  return lines;
}

// One block of two segments coded by one Encoder. The first has no checksum (fe); the second is
// named "g", has the comment "note" and ends with fd and the SHA-1 of its text; ff closes the
// block.
std::string modelled_block(const std::string& first, const std::string& second) {
  Encoder encoder(kNineComponents);
  // The zero byte ahead of the first text says that no post-processing program follows. It is
  // given once per block, so the second segment goes without it.
  std::string block = from_hex(kTag + kBlockStart + kNineComponents + kSegmentF) + encoder.encode_segment('\0' + first);
  block += from_hex("00000000 fe 01 6700 6e6f746500 00") + encoder.encode_segment(second);
  return block + from_hex("00000000 fd" + to_hex(RefSHA1::of(bytes_of(second))) + "ff");
}

TEST(RefTables, HaveTheirKnownDigests) {
  const ModelTables& tables = ModelTables::instance();
  // Puts the low byte first, so the digests do not depend on the byte order of the machine.
  const auto two_bytes = [](int value) { return std::string{static_cast<char>(value), static_cast<char>(value >> 8)}; };
  std::string histories, squash, stretch;
  for (int state = 0; state < 256; ++state) {
    const BitHistory& row = tables.history(state);
    histories += text_of(std::array{row.next[0], row.next[1], row.zeros, row.ones});
  }
  // The loops cover all 4096 inputs from -2048 to 2047 for squash and all 32768 for stretch.
  for (int x = -2048; x < 2048; ++x) squash += two_bytes(tables.squash(x));
  for (int p = 0; p < 32768; ++p) stretch += two_bytes(tables.stretch(p));

  EXPECT_EQ(sha256_of(histories), "96ad98352f52637468ddfdb8c06c6cbd020d824cb8eb5a0023772210f745f358");
  EXPECT_EQ(sha256_of(squash), "a30192d9028cb5986ad535b215fe4b77043db963cb41708287eaa2d904a01ac3");
  EXPECT_EQ(sha256_of(stretch), "d355d5d0bb7063369eb030e336d090364ee88f3697a30ea3cae4f726b4d79a53");
}

TEST(RefBitPredictor, AllNineComponentsGiveTheKnownCode) {
  // The lines make 8893 bytes, 8894 with the leading zero, and become 1835 bytes of code. A change
  // in any prediction is likely to alter the digest.
  const std::string coded = Encoder(kNineComponents).encode_segment('\0' + numbers_up_to(2000));
  EXPECT_EQ(coded.size(), 1835);
  EXPECT_EQ(sha256_of(coded), "a00fdbcf52040f90a7b694d4fced5cb873987887e104ca5414bfa6bb720a72b5");
}

TEST(RefDecode, AModelCarriesOverToTheNextSegmentButNotToTheNextBlock) {
  const std::string text = numbers_up_to(5000);
  const std::string block = modelled_block(text, "again " + text);
  const auto first = FieldsAre("f", "", text);
  const auto second = FieldsAre("g", "note", "again " + text);
  // Each copy of the block was coded from a fresh model, so the second one decodes only if the
  // decoder also starts afresh there.
  EXPECT_THAT(decode_segments("junk" + block + "more junk" + block + "tail"),
              ElementsAre(first, second, first, second));
}

TEST(RefDecode, AJumpMayLandInsideAnotherInstruction) {
  // The first jt 1 has its target at d8, the operand of a= 216. With the flag clear neither jump
  // is taken, and since the segment has no data, the run for its end puts out 216, which is d8.
  EXPECT_THAT(decode_segments(from_hex("7a5051020107000000000000000001660000000000000c010900270147d8270139380000000000"
                                       "fd1dcf0ec2351966fc2b0babee787f535a2683f130ff")),
              ElementsAre(FieldsAre("f", "", "\xd8")));
}

// In the second case, 41 gives A, 02 raises the sum to C and the end lowers it to B. The next
// segment goes on from there: 05 gives G and its end F.
TEST(RefDecode, StoredRunsAreJoinedAndAPostProcessorKeepsItsState) {
  // The first block has no segments and adds nothing. In the next, runs of 3, 1 and 2 bytes, each
  // after its big-endian length, join up once the leading 00 is taken as "no program".
  EXPECT_THAT(decode_segments(from_hex(kStoredBlockStart + "ff" + kStoredBlockStart + kSegmentF +
                                       "00000003 006162 00000001 63 00000002 6465 00000000 fe ff")),
              ElementsAre(FieldsAre("f", "", "abcde")));

  // a+=b b=a out halt: running sums, to which the end of a segment adds -1
  EXPECT_THAT(decode_segments(from_hex(kStoredBlockStart + kSegmentF + "00000009 01 0400 81483938 4102 00000000 fe" +
                                       kSegmentF + "00000001 05 00000000 fe ff")),
              ElementsAre(FieldsAre("f", "", "ACB"), FieldsAre("f", "", "GF")));
}

TEST(RefDecode, NamesWhatIsWrongWithABlock) {
  const std::string stored = kStoredBlockStart + kSegmentF;
  // A block with a single constant component, which is enough to send its data through the
  // arithmetic decoder.
  const std::string modelled = kBlockStart + "0a00 00000000 01 0180 00 38 00" + kSegmentF;
  // An empty text means that the block must decode without an error. Those rows sit beside failing
  // ones to show where the limit lies.
  const std::pair<std::string, const char*> cases[] = {
      {"7a5051 03", "unsupported ZPAQ level"},
      {"7a5051 02 02", "unsupported RefZPAQL type"},
      {"7a5051 01 01 0700 00000000 00 00 00", "ZPAQ level 1 requires at least 1 component"},
      {kBlockStart + "07", "end of header"},
      {kBlockStart + "0a00 00000000 01", "unexpected end of file"},
      {kBlockStart + "0a00 00000000 01 0a", "Invalid component type"},
      {kBlockStart + "0900 00000000 01 0180 00 00", "COMP overflows header"},
      {kBlockStart + "0700 00000000 00 01", "missing COMP END"},
      {kBlockStart + "0600 00000000 00 00", "missing HCOMP"},
      {kBlockStart + "0700 00000000 00 00 01", "missing HCOMP END"},
      {kBlockStart + "0700 21000000 00 00 00" + kSegmentF, "H too big"},
      {kBlockStart + "0700 00210000 00 00 00" + kSegmentF, "M too big"},
      {kStoredBlockStart + kSegmentF + "00000004 01 0100 38 00000000 fe ff", ""},  // a program under ph = pm = 0
      {kBlockStart + "0700 00002100 00 00 00" + kSegmentF + "00000004 01 0100 38 00000000", "H too big"},
      {kBlockStart + "0700 00000021 00 00 00" + kSegmentF + "00000004 01 0100 38 00000000", "M too big"},
      {kBlockStart + "0700 00002121 00 00 00" + kSegmentF + "00000001 00 00000000 fe ff", ""},  // nothing to run
      {kStoredBlockStart + "02", "missing segment or end of block"},
      {kStoredBlockStart + "01 66", "unexpected EOF"},
      {kStoredBlockStart + "01 00 00 01", "missing reserved byte"},
      {stored + "00000000", "Unexpected EOS"},
      {stored + "00000004 01 0200 38 00000000", "Unexpected EOS"},
      {stored + "00000001 02", "unknown post processing type"},
      {stored + "00000003 01 0000", "Empty PCOMP"},
      {stored + "00000001 00 00000000 fc", "missing end of segment marker"},
      {stored + "00000001 00 00000000 fd 00", "RefSHA1 mismatch"},
      {modelled + "00000000", "archive corrupted"},
      {modelled + "00000001 00000001", "decoding end of input"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(failure_of([&] { decode_segments(from_hex(row.first)); }), row.second) << row.first;
  }
}

TEST(RefDecode, ChecksEveryComponentsParameters) {
  using enum ComponentType;
  const std::pair<ComponentDescription, const char*> cases[] = {
      {{kCm, {33}}, "max size for CM is 32"},
      {{kIcm, {27}}, "max size for ICM is 26"},
      {{kMatch, {0, 33}}, "max size for MATCH is 32 32"},
      {{kAvg, {2, 1}}, "AVG j >= i"},
      {{kAvg, {1, 2}}, "AVG k >= i"},
      {{kMix2, {33}}, "max size for MIX2 is 32"},
      {{kMix2, {0, 2, 1}}, "MIX2 j >= i"},
      {{kMix2, {0, 2, 2}}, "MIX2 k >= i"},
      {{kMix, {33}}, "max size for MIX is 32"},
      {{kMix, {0, 2, 1}}, "MIX j >= i"},
      {{kMix, {0, 1, 0}}, "MIX m not in 1..i-j"},
      {{kMix, {0, 1, 2}}, "MIX m not in 1..i-j"},
      {{kMix, {0, 0, 2}}, ""},
      {{kIsse, {33}}, "max size for ISSE is 32"},
      {{kIsse, {0, 2}}, "ISSE j >= i"},
      {{kSse, {33}}, "max size for SSE is 32"},
      {{kSse, {0, 2}}, "SSE j >= i"},
      {{kSse, {0, 1, 5, 1}}, "SSE start > limit*4"},
      {{kSse, {0, 1, 4, 1}}, ""},
  };
  // The component is built as number 2, so its inputs can only be 0 and 1. A MIX from input 0 may
  // therefore take 2 inputs, but from input 1 only 1; an SSE with limit 1 may start at 4 but not
  // at 5.
  for (const auto& row : cases) EXPECT_EQ(failure_of([&] { make_component(row.first, 2); }), row.second);
}

TEST(RefBlockHeader, EstimatesTheMemoryThatABlockNeeds) {
  // H counts 4 bytes a cell and M one, for both programs; the header's size and a fixed 300 are
  // added. In the second row, 14 and 18 are 20 and 24 bits, giving 4 * 2^20 and 2^24.
  const std::pair<std::string, double> cases[] = {
      {"0700 00000000 00 00 00", 4 + 1 + 4 + 1 + 7 + 300},
      {"0700 14180102 00 00 00", 0x1p22 + 0x1p24 + 8 + 4 + 7 + 300},
      // const 0, cm 16384, icm 17408, isse 18432, match 4096 + 4096, avg 0, mix 6144, mix2 32, sse 32768
      {kNineComponents, 4 + 1 + 4 + 1 + 44 + 300 + 99360},
  };
  // The sums are whole numbers far below 2^53, so comparing doubles for equality is exact.
  for (const auto& [header, bytes] : cases) EXPECT_EQ(memory_needed(header_of(header)), bytes) << header;
}

TEST(RefDecode, ABlockCutAnywhereAfterItsStartSequenceFails) {
  const std::string block = modelled_block("first", "second");
  // The start sequence is the 13-byte tag and the 3-byte mark, 16 bytes in all. A shorter prefix
  // does not contain a complete one.
  for (size_t length = 16; length < block.size(); ++length) {
    EXPECT_THROW(decode_segments(block.substr(0, length)), RefError) << length;
  }
}

}  // namespace
}  // namespace refdecoder
