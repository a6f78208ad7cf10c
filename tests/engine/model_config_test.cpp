/*
 * Checks how a method string becomes a model configuration: parse_method splits it into letters
 * and numbers, make_config writes components and context code as text, and the tests compare that
 * text with the expected one. Two tests also compile the text, to count its components and to
 * measure the post-processor's program.
 */
#include "engine/model_config.h"

#include <gmock/gmock.h>

#include "engine/config_compiler.h"
#include "engine/engine_support.h"

namespace engine {
namespace {

std::string config_of(std::string_view method) { return make_config(parse_method(method)); }

TEST(Method, ReadsNineArgumentsAtMost) {
  // An empty field counts as 0, a period separates like a comma, and places without a number are
  // 0. In the next case the tenth number is dropped.
  EXPECT_THAT(parse_method("x4,,6.7").arguments.values, testing::ElementsAre(4, 0, 6, 7, 0, 0, 0, 0, 0));
  EXPECT_THAT(parse_method("x1,0,3,4,5,6,7,8,9,10").arguments.values, testing::ElementsAre(1, 0, 3, 4, 5, 6, 7, 8, 9));
  // A method that starts with 0 yields no components, even though a c follows.
  EXPECT_EQ(config_of("04,0c"), "comp 0 0 0 0 0 hcomp end\n");
}

TEST(ModelConfig, GivesEachLetterItsComponentsAndContexts) {
  const struct {
    const char* method;
    const char* components;
    const char* contexts;
  } cases[] = {
      {"x", "0\n", ""},
      {"x0i1m8sC5tq", "0\n", ""},
      {"x0c,5t", "1\n0 icm 5\n", "d= 0 *d=0\n"},
      {"x0ci1", "2\n0 icm 5\n1 isse 11 0\n", "d= 0 *d=0\nd= 0 b=c a=*d d++\nhash *d=a\n"},
      {"x0ci2,11", "3\n0 icm 5\n1 isse 14 0\n2 isse 13 1\n",
       "d= 0 *d=0\nd= 0 b=c a=*d d++\nhash b++ hash b++ *d=a d++\nhash *d=a\n"},
      {"x4c1256,3,255,1002,15", "1\n0 cm 19 255\n",
       "d= 0 *d=0\na=c a%= 3 hashd\nb=c a=*b hashd\nb++ a= 2 a+=b b=a\na=*b a&= 15 hashd\n"},
      {"x4c0,1010,1300,0c0,4", "2\n0 icm 11\n1 icm 8\n",
       "d= 0 *d=0\na= 255 a+= 10 d=a a=*d a-=c a> 255 if a= 255 endif d= 0 hashd\nb=c a= 1 a<<= 8 a+= 44 a+=b b=a\n"
       "d= 1 *d=0\na=c a&= 3 hashd\n"},
      {"x0w2", "2\n0 icm 14\n1 isse 14 0\n",
       "a=*c a&= 223 a-= 65 a&= 255 a< 26 if\n  d= 0 a=*d a*= 20 a+=*c a++ *d=a\n  d++ a=*d a*= 20 a+=*c a++ *d=a\n"
       "else\n  d= 0 a=*d d++ *d=a\n  d= 0 *d=0\nendif\n"},
      {"x0a16,1,2mt0s19", "4\n0 match 16 19\n1 mix 8 0 1 24 255\n2 mix2 0 1 0 24 255\n3 sse 19 2 32 255\n",
       "d= 0 a=*d a*= 16 a+=*c a++ *d=a\nd= 3 *d=0 b=c a=0\na<<= 8 a+=*b b++\na<<= 8 a+=*b a>>= 5\na<<= 8 *d=a\n"},
  };
  for (const auto& [method, components, contexts] : cases) {
    // Each components string opens with the component count, which completes the comp line shared
    // by all cases.
    EXPECT_EQ(config_of(method), std::string("comp 9 16 0 0 ") + components + "hcomp\nc-- *c=a a+= 255 d=a *d=c\n" +
                                     contexts + "halt\nend\n");
  }
}

TEST(ModelConfig, StopsAt254Components) {
  EXPECT_EQ(compile_config(config_of("x0ci" + repeat("0,", 300) + "0cm")).model.components.size(), 254u);
}

TEST(ModelConfig, TheByteCodeTrackerSkipsExactlyThePostProcessor) {
  for (const char* method : {"x4,2,4c", "x4,6,4c"}) {
    // The 3 stands for the bytes ahead of the program in the data: a marker and a two-byte size.
    const size_t program_size = compile_config(config_of(method)).pcomp.size();
    EXPECT_THAT(config_of(method), testing::HasSubstr("a= " + std::to_string(3 + program_size) + " (skip post code)"));
  }
}

}  // namespace
}  // namespace engine
