/*
 * Compiles small configs from text and compares the resulting bytes, or the exact error, with
 * values written out by hand. The first test covers a whole config with its header, arguments and
 * post-processor. The other two wrap a program in with_hcomp, to check how structures become jumps
 * and how faults are reported.
 */
#include "engine/config_compiler.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/engine_support.h"

namespace engine {
namespace {

std::string with_hcomp(const std::string& program) { return "comp 0 0 0 0 0 hcomp " + program + " end"; }
std::string text_of(const Program& program) { return {program.begin(), program.end()}; }

TEST(ConfigCompiler, CompilesAllSections) {
  // $1+3 gives 10+3, or 0d, and $9 has no argument and gives 0. In pcomp, $2+5 gives 25, or 19 in
  // hex. The header opens with the count of the bytes after it, 12, low byte first. Keywords match
  // in either case, and comments in parentheses may nest.
  const CompiledConfig config =
      compile_config("Comp 1 2 $1+3 $9 1 0 CM(a (nested) comment)16 22 HCOMP a=b halt pcomp lzpre c ; a= $2+5 halt END",
                     std::array{10, 20});
  StringBuffer header;
  write_header(config.model, header);
  EXPECT_EQ(header.view(), unhex("0c00 01020d00 01 021016 00 413800"));
  EXPECT_EQ(config.pcomp_command, "lzpre c ");
  EXPECT_EQ(text_of(config.pcomp), unhex("4719 38 00"));
  EXPECT_TRUE(compile_config("comp 0 0 0 0 0 hcomp post 0 end").pcomp.empty());
}

TEST(ConfigCompiler, TurnsStructuresIntoJumps) {
  // a++ compiles to the single byte 01, so `length` is also the size of the body in bytes.
  const auto body = [](int length) { return " " + repeat("a++ ", length); };
  const auto bytes = [](int length) { return " " + repeat("01 ", length); };
  // Short jumps hold a signed byte counted from the next instruction; long ones, ff, hold an
  // absolute address, low byte first. After 125 bytes, `while` ends at 127 and jumps back by 127,
  // or 81. With one more byte it becomes an inverted test that skips 3 bytes over a long jump. For
  // `ifl` with 300 bytes, the target is 2+3+300 = 305, or 0131.
  const std::pair<std::string, std::string> cases[] = {
      {"jt -3 jf 127 jmp -128 lj 65535 ;", "27fd 2f7f 3f80 ffffff"},
      {"a> 3 if a++ else a-- endif halt", "ef03 2f03 01 3f01 02 38"},
      {"ifnot a++ elsel a-- endif", "2704 01 ff0700 02"},
      {"ifnotl a++ else a-- endif", "2f03 ff0800 01 3f01 02"},
      {"ifl" + body(300) + "endif", "2703 ff3101" + bytes(300)},
      {"if" + body(127) + "endif", "2f7f" + bytes(127)},
      {"do a++ if forever endif", "01 2f02 3ffb"},
      {"do" + body(125) + "while", bytes(125) + "2781"},
      {"out do" + body(126) + "while", "39" + bytes(126) + "2f03 ff0100"},
      {"do" + body(126) + "until", bytes(126) + "2703 ff0000"},
      {"do" + body(126) + "forever", bytes(126) + "ff0000"},
  };
  for (const auto& [program, code] : cases) {
    EXPECT_EQ(text_of(compile_config(with_hcomp(program)).model.hcomp), unhex(code + " 00")) << program;
  }
}

TEST(ConfigCompiler, NamesTheLineAndTheTokenOfAFault) {
  // An IF can skip 127 bytes at most. With 126 bytes before `else`, the 2-byte jump that `else`
  // adds makes it 128, which is one too many. The number 2^64+1 would wrap to 1 if overflow went
  // unnoticed. Long tokens are cut to 23 characters, and line breaks inside comments still count.
  // An empty string means that the program must compile.
  const std::pair<std::string, std::string> cases[] = {
      {"hcomp", "Config line 1 at hcomp: expected, expected: comp"},
      {with_hcomp("(a (b\n))\nfoo"), "Config line 3 at foo: unexpected"},
      {with_hcomp(std::string(99, 'x')), "Config line 1 at " + std::string(23, 'x') + ": unexpected"},
      {"comp 0 0 0 0 1 0 mixer", "Config line 1 at mixer: unexpected"},
      {"comp 0 0 0 0 1 1 icm", "Config line 1 at 1: number too high"},
      {with_hcomp("a= $0"), "Config line 1 at $0: expected a number"},
      {with_hcomp("a= -1"), "Config line 1 at -1: number too low"},
      {with_hcomp("a= 18446744073709551617"), "Config line 1 at 18446744073709551617: number too high"},
      {with_hcomp("pcomp ; post"), "Config line 1 at post: expected END"},
      {with_hcomp("if " + repeat("a++ ", 126) + "else"), "Config line 1 at else: IF too big, try IFL, IFNOTL"},
      {with_hcomp("if " + repeat("a++ ", 128) + "endif"),
       "Config line 1 at endif: IF too big, try IFL, IFNOTL, ELSEL\n"},
      {with_hcomp(repeat("a++ ", 65528)), ""},
      {with_hcomp(repeat("a++ ", 65529)), "Config line 1 at end: program too big"},
      {with_hcomp(repeat("if ", 1001)), "IF or DO nested too deep"},
      {with_hcomp("while"), "unmatched IF or DO"},
      {with_hcomp("a++ a++ if pcomp ; endif"), "unmatched IF or DO"},
      {with_hcomp("pcomp no semicolon"), "unexpected end of config"},
      {with_hcomp("halt ("), "unexpected end of config"},
  };
  for (const auto& [text, error] : cases) {
    EXPECT_EQ(error_of([&] { compile_config(text); }), error) << text.substr(0, 60);
  }
}

}  // namespace
}  // namespace engine
