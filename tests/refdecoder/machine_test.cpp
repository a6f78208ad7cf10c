#include "refdecoder/machine.h"

#include <gtest/gtest.h>

#include <set>

#include "helpers.h"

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

}  // namespace
}  // namespace refdecoder
