#include "support/sandbox.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

class EndOfRun : public Sandbox {
 protected:
  EndOfRun() { write_file("d/f", "data"); }
};

TEST_F(EndOfRun, TheCopyFileKeepsTheNumbersThatTheScreenDrops) {
  const Outcome shown = run("a a.zpaq d");
  EXPECT_THAT(shown.screen, ContainsRegex("\n[0-9.]+ seconds \\(00:00:[0-9]+\\) \\(all OK\\)\n$"));
  EXPECT_THAT(shown.screen, Not(HasSubstr("\033")));

  const Outcome silent = run_logged("a b.zpaq d -silent");
  EXPECT_EQ(silent.screen, "");
  EXPECT_THAT(silent.log, ContainsRegex("55662: [0-9.]+ seconds .*all OK"));
}

TEST_F(EndOfRun, LostOutputIsAWarning) {
  for (const char* output : {"-output no/such/folder", "-output /dev/full", ">/dev/full"}) {
    EXPECT_THAT(run(std::string("sum d ") + output), ExitsWith(1)) << output;
  }
}

TEST_F(EndOfRun, TheHookOfTheStatusGetsOneUntouchedArgument) {
  shell(
      R"(for hook in ok err; do printf '#!/bin/sh\nprintf "%%s|" "$@" >%s.out\n' $hook >$hook.sh; done; chmod +x *.sh)");
  const std::string hooks = " -exec_ok ok.sh -exec_err err.sh";
  ASSERT_THAT(run(R"(a 'x$(touch P) "y".zpaq' d)" + hooks), ExitsWith(0));
  EXPECT_EQ(read_file("ok.out"), R"(x$(touch P) "y".zpaq|)");
  EXPECT_FALSE(exists("P"));
  EXPECT_FALSE(exists("err.out"));

  ASSERT_THAT(run("a k.zpaq d -key right"), ExitsWith(0));
  EXPECT_THAT(run("t k.zpaq -key wrong" + hooks), ExitsWith(2));
  EXPECT_EQ(read_file("err.out"), "password incorrect|");
}

}  // namespace
