/*
 * Runs redu on generated files in a sandbox and checks the figures it prints for a file and its
 * exit status. Text, noise and a repeat of that noise must come out differently, and failing runs
 * must each end with their own status.
 */
#include "support/sandbox.h"

using testing::AllOf;
using testing::ContainsRegex;
using testing::Field;

namespace {

using Redu = Sandbox;

TEST_F(Redu, TellsRandomFromRedundantAndSkipsRepeats) {
  std::string text;
  for (int i = 0; text.size() < 600'000; ++i) text += "line " + std::to_string(i) + std::string(60, '-') + '\n';
  write_file("text/lines", text);
  EXPECT_THAT(run("redu text").screen,
              ContainsRegex("\n2[0-9]{2} \\[[12][0-9]{2}\\.\\.\\.2[0-9]{2}\\] [^\n]* text/lines\n"));

  // Both calls take the same arguments, so copy repeats a byte for byte. Its expected range,
  // 256...000, has the low end above the high one: no block of copy was rated.
  write_file("noise/a", random_content(600'000));
  write_file("noise/copy", random_content(600'000));
  const auto rates_noise = AllOf(ExitsWith(0), Field(&Outcome::screen, ContainsRegex("\\[000...00[0-9]\\] [^\n]*/a\n")),
                                 Field(&Outcome::screen, ContainsRegex("\n000 \\[256...000\\] [^\n]*/copy\n")));
  EXPECT_THAT(run("redu noise"), rates_noise);
  EXPECT_THAT(run("redu noise -buffer 777"), rates_noise);

  // Noise that follows text into a block is still noise; a quoted name with wildcards is matched by the program.
  shell("cp text/lines noise/0lines");
  EXPECT_THAT(run("redu noise -orderby name").screen,
              ContainsRegex("\n00[0-9] \\[00[0-9]...00[0-9]\\] [^\n]*noise/a\n"));
  const Outcome quoted = run("redu 'noise/c*' 'noise/?'");
  EXPECT_THAT(quoted, ExitsWith(0));
  EXPECT_THAT(quoted.screen, AllOf(ContainsRegex("noise/a\n"), ContainsRegex("noise/copy\n"),
                                   testing::Not(ContainsRegex("noise/0lines\n"))));
}

TEST_F(Redu, FailuresReachTheStatus) {
  for (const char* name : {"d/a", "d/b", "d/c", "d/readable"}) write_file(name, name);
  // The pattern d/? covers the three one-letter names and spares d/readable. Root could read files
  // of mode 0, hence the unprivileged shell.
  EXPECT_THAT(shell_unprivileged("chmod 0 d/?; $K redu d"), ExitsWith(3));
  EXPECT_THAT(run("redu absent"), ExitsWith(1));
  EXPECT_THAT(run("redu d -buffer 0"), ExitsWith(2));
}

}  // namespace
