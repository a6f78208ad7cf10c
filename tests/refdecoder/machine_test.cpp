#include "refdecoder/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "helpers.h"
#include "refdecoder/block_decompressor.h"
#include "refdecoder/input_file.h"
#include "support/sandbox.h"

namespace refdecoder {
namespace {

// Register A after one run with four words of H and four bytes of M.
uint32_t result_of(const std::string& program_hex, uint32_t input) {
  const std::string program = from_hex(program_hex + " 1c 70 38");  // d=0 *d=a halt
  RefZPAQL machine(bytes_of(program), {2, 2}, nullptr);
  machine.run(input);
  return machine.context(0);
}

TEST(RefZPAQL, ComputesEveryKindOfInstruction) {
  const struct {
    const char* text;
    const char* code;
    uint32_t input;
    uint32_t result;
  } cases[] = {
      {"a++ a++ a-- a!", "01 01 02 03", 4, ~5u},
      {"b<>a c<>a a=b", "08 10 41", 0x12345678, 0x12345678},
      {"*b= 7 *b<>a", "67 07 20", 0x12345678, 0x12345607},
      {"*c<>a a=*c", "28 45", 0x12345678, 0x78},
      {"*d<>a a+=*d", "30 86", 0x12345678, 0x12345678},
      {"*b-- a=*b", "22 44", 0, 255},
      {"c= 5 *c= 9 b++ a=*b", "57 05 6f 09 09 44", 0, 9},
      {"r=a 200 a=0 d=r 200 a=d", "37 c8 04 1f c8 43", 77, 77},
      {"a-= 3 a*= 2", "8f 03 97 02", 1, 0xFFFFFFFC},
      {"a/= 7 a%= 5", "9f 07 a7 05", 0xFFFFFFFF, 0xFFFFFFFF / 7 % 5},
      {"a/=b", "99", 9, 0},
      {"a%=b", "a1", 9, 0},
      {"a&= 60 a&~ 12 a|= 17 a^= 3", "af 3c b7 0c bf 11 c7 03", 0xFFF, 0x32},
      {"a<<= 33 a>>= 36", "cf 21 d7 24", 0x40000000, 0x08000000},
      {"*b= 3 hash", "67 03 3b", 1, 516 * 773},
      {"hashd hashd a=*d", "3c 3c 46", 1, (513 * 773 + 513) * 773},
      {"a> 1 jt 1 a=0", "ef 01 27 01 04", 0x80000000, 0x80000000},
      {"a< 1 jt 1 a=0", "e7 01 27 01 04", 0x80000000, 0},
      {"b++ a-- a== 0 jf -6 a=b", "09 02 df 00 2f fa 41", 300, 300},
      {"jmp 1 a=0 lj 7 a=0 out", "3f 01 04 ff 07 00 04 39", 5, 5},
  };
  for (const auto& row : cases) EXPECT_EQ(result_of(row.code, row.input), row.result) << row.text;
}

TEST(RefZPAQL, RefusesExactlyTheUndefinedOpcodes) {
  const std::set<int> gaps = {0, 5, 6, 13, 14, 21, 22, 29, 30, 37, 38, 45, 46, 53, 54, 58, 61, 62};
  for (int opcode = 0; opcode < 255; ++opcode) {
    const bool undefined = gaps.contains(opcode) || opcode / 8 == 15 || opcode >= 240;
    const uint8_t program[] = {static_cast<uint8_t>(opcode), 1, 1, 56};
    EXPECT_EQ(failure_of([&] { RefZPAQL(program, {}, nullptr).run(0); }), undefined ? "RefZPAQL execution error" : "")
        << opcode;
  }
}

TEST(RefZPAQL, StopsAProgramThatLeavesItsCode) {
  for (const char* code : {"", "01", "47", "3f 80 38", "3f 7f 38", "ff 04 00 38", "ff ff ff"}) {
    EXPECT_EQ(failure_of([&] { RefZPAQL(bytes_of(from_hex(code)), {}, nullptr).run(0); }), "RefZPAQL execution error")
        << code;
  }
}

TEST(RefZPAQL, StopsAProgramThatNeverHalts) {
  const struct {
    const char* text;
    const char* code;
  } cases[] = {
      {"jmp -2", "3f fe"},
      {"lj 0", "ff 00 00"},
      {"jmp -1, which lands on lj 0", "3f ff 00 00"},
      {"a> 0 jt -4", "ef 00 27 fc"},
  };
  for (const auto& row : cases) {
    SegmentOutput output;
    EXPECT_EQ(failure_of([&] { RefZPAQL(bytes_of(from_hex(row.code)), {}, &output).run(1); }),
              "RefZPAQL work budget exceeded")
        << row.text;
  }
}

// Each byte put out earns steps, so it takes the output's room to stop such a program.
TEST(RefZPAQL, StopsAProgramThatPutsOutForEverWhenItsOutputIsFull) {
  SegmentOutput output;
  output.set_room(100000);
  EXPECT_EQ(failure_of([&] { RefZPAQL(bytes_of(from_hex("39 3f fd")), {}, &output).run(1); }),
            "output overflow");  // out jmp -3
}

TEST(RefZPAQL, MayTakeABaseOfStepsAndMoreForEveryRunAndEveryByteItPutsOut) {
  const std::string count_down =
      from_hex("02 ef 00 27 fb 38");  // a-- a> 0 jt -5 halt: a step for each a-- but the last
  // The memory that a program declares earns it nothing.
  const uint64_t first_allowance = RefZPAQL::kBaseSteps + RefZPAQL::kStepsPerByte;
  RefZPAQL machine(bytes_of(count_down), {20, 24}, nullptr);
  machine.run(first_allowance + 1);
  EXPECT_EQ(machine.work().steps, first_allowance);
  machine.run(RefZPAQL::kStepsPerByte + 1);
  EXPECT_EQ(machine.work().steps, machine.work().allowance);
  EXPECT_EQ(failure_of([&] { machine.run(2); }), "");
  EXPECT_EQ(failure_of([&] {
              RefZPAQL(bytes_of(count_down), {20, 24}, nullptr).run(first_allowance + 2);
            }),
            "RefZPAQL work budget exceeded");

  // Jumps forward are no steps, and each byte put out earns as much as a run; what a machine without an output would
  // put out earns nothing.
  const std::string writer_code =
      from_hex("3f 00 ff 05 00 39 02 ef 00 27 fa 38");  // jmp 0 lj 5 out a-- a> 0 jt -6 halt
  SegmentOutput output;
  RefZPAQL writer(bytes_of(writer_code), {}, &output);
  writer.run(5);
  EXPECT_EQ(writer.work().steps, 4);
  EXPECT_EQ(writer.work().allowance, RefZPAQL::kBaseSteps + (1 + 1 + 5) * RefZPAQL::kStepsPerByte);  // M of 1 byte
  RefZPAQL context_program(bytes_of(writer_code), {}, nullptr);
  context_program.run(5);
  EXPECT_EQ(context_program.work().allowance, RefZPAQL::kBaseSteps + RefZPAQL::kStepsPerByte);
}

// A machine with an output earns in advance for each byte that both the output and M have room for.
TEST(RefZPAQL, EarnsInAdvanceForTheBytesThatItsOutputAndItsMHaveRoomFor) {
  const struct {
    uint64_t room;
    uint8_t m_bits;
    uint64_t advance;
  } cases[] = {
      {kMaxBlockSize, 0, 1},
      {kMaxBlockSize, 24, uint64_t{1} << 24},
      {kMaxBlockSize, 32, kMaxBlockSize},
      {1000, 24, 1000},
      {0, 24, 0},
  };
  for (const auto& row : cases) {
    SegmentOutput output;
    output.set_room(row.room);
    const RefZPAQL machine(bytes_of(from_hex("38")), {0, row.m_bits}, &output);
    EXPECT_EQ(machine.work().allowance, RefZPAQL::kBaseSteps + row.advance * RefZPAQL::kStepsPerByte)
        << row.room << " " << int{row.m_bits};
  }
}

TEST(RefZPAQL, RefusesAMemoryOfMoreThan2To32Cells) {
  const struct {
    MemorySize memory;
    const char* failure;
  } cases[] = {{{33, 0}, "H too big"}, {{0, 33}, "M too big"}, {{34, 34}, "H too big"}, {{0, 32}, ""}};
  for (const auto& row : cases) {
    EXPECT_EQ(failure_of([&] { RefZPAQL(bytes_of(from_hex("38")), row.memory, nullptr).run(0); }), row.failure)
        << int{row.memory.h_bits} << " " << int{row.memory.m_bits};
  }
}

using RefZPAQLOfAdd = Sandbox;

// The largest share of its allowance that a program of the archive used, in any of its blocks. A journal block is held
// to the size in its comment, as the paranoid test holds it.
double largest_share_used(const std::string& archive) {
  RefInputFile input;
  input.open(archive, std::nullopt);
  RefBlockDecompressor blocks(input);
  double largest = 0;
  while (blocks.find_block()) {
    for (RefBuf name; blocks.read_segment_name(name);) {
      RefBuf comment;
      blocks.read_segment_comment(comment);
      if (comment.contents.ends_with(" jDC\x01")) blocks.limit_segment_output(std::stoull(comment.contents));
      blocks.decompress_segment();
      blocks.read_segment_end();
    }
    const RefBlockDecompressor::BlockWork work = blocks.work();
    for (const ProgramWork& program : {work.context, work.post_processing}) {
      if (program.allowance > 0) largest = std::max(largest, program.share());
    }
  }
  return largest;
}

// The programs that add writes use at most a fifth of their allowance, even in full blocks. The heaviest are those
// that undo BWT, and LZ77 on data of long matches, such as zeros, with E8E9 after either: that builds its whole block
// before it puts out a byte.
constexpr double kMostShareUsed = 0.2;

TEST_F(RefZPAQLOfAdd, UseASmallShareOfTheirAllowance) {
  ASSERT_THAT(
      shell(
          "mkdir data && for i in 1 2 3 4 5 6; do cat $TESTS/../src/refdecoder/*.cpp; done | head -c 1500000 >data/text"
          " && head -c 500000 /bin/bash >data/program && head -c 1500000 /dev/zero >zeros"
          " && head -c 2M /dev/zero >zeros-2M && head -c 16M /dev/zero >zeros-16M"),
      ExitsWith(0));
  // Pages of a few bytes each and zeros, which add cannot deduplicate
  constexpr size_t kPage = 4096;
  constexpr size_t kBytesInPage = 8;
  std::string pages(16 << 20, '\0');
  const std::string bytes = random_content(pages.size() / kPage * kBytesInPage);
  for (size_t page = 0; page < pages.size() / kPage; ++page) {
    std::copy_n(bytes.begin() + page * kBytesInPage, kBytesInPage, pages.begin() + page * kPage);
  }
  write_file("pages/file", pages);

  const struct {
    const char* input;
    const char* methods;
  } cases[] = {
      // The levels, the help's models and each kind of preprocessing, in blocks of 1 MiB
      {"data",
       "00 10 20 30 40 50 x0,0c0,0,0 x0,0a24,0,0 x0,0w1,65,26,223,20,0 x0,0c0m8,24 x0,0c0s8,32,255 x0,0c0c0,1t8,24 "
       "x0,1,4,0,3,24c0,0,511 x0,2,12,0,7,25c0,0,511i2 x0,3ci1 x0,4c0 x0,5,4,0,3,24c0 x0,6,12,0,7,25,1c0,0,511i2 "
       "x0,7ci1"},
      {"pages", "x4,5,4,0,3,24"},
      // Streaming, the only way to a block of zeros, which add would otherwise deduplicate
      {"zeros", "s0,1,4,0,3,24c0,0,511 s0,7ci1 s0,5,4,0,3,24c0 s0,6,12,0,7,25,1c0,0,511i2"},
      {"zeros-2M", "s4,5,4,0,3,24"},
      {"zeros-16M", "s4,5,4,0,3,24 s4,6,12,0,7,25,1"},
  };
  for (const auto& row : cases) {
    std::istringstream words(row.methods);
    for (std::string method; words >> method;) {
      ASSERT_THAT(shell("rm -f a.zpaq; $K a a.zpaq " + std::string(row.input) + " -method " + method), ExitsWith(0))
          << method;
      EXPECT_LT(largest_share_used("a.zpaq"), kMostShareUsed) << row.input << " " << method;
    }
  }
}

}  // namespace
}  // namespace refdecoder
