// Command p on archives that add wrote: the engine's output, held against the reference decoder.

#include <string>

#include "support/sandbox.h"

namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;

// The five files differ in kind: random bytes, nothing, text, a second copy of the text, and the
// start of a program.
class ParanoidAfterAdd : public Sandbox {
 protected:
  void SetUp() override {
    write_file("data/random", random_content(20000));
    write_file("data/empty", "");
    ASSERT_THAT(shell("seq 1 9000 >data/text; cp data/text data/copy; head -c 40000 /bin/bash >data/program"),
                ExitsWith(0));
  }

  // The screen of `p -verify` on a new archive.
  std::string add_and_test(const std::string& add_options, const std::string& test_options = "") const {
    // Removing a.zpaq first makes add start a new archive instead of a further version. The output
    // of add is dropped, so the screen holds what p wrote.
    const Outcome outcome =
        shell("rm -f a.zpaq; $K a a.zpaq data " + add_options + " >/dev/null && $K p a.zpaq -verify " + test_options);
    EXPECT_THAT(outcome, ExitsWith(0)) << add_options;
    // In these patterns the plus belongs to the space before it and matches padding of any width.
    EXPECT_THAT(outcome.screen, AllOf(ContainsRegex("GOOD    : +5 of +5 "), ContainsRegex("SURE    : +5 of +5 ")))
        << add_options;
    return outcome.screen;
  }
};

TEST_F(ParanoidAfterAdd, PassesEveryMethod) {
  for (const std::string method :
       {"0", "1", "2", "3", "4", "5", "x4,4c0", "x6,5,4,0,3,24", "x4,6,12,0,7,25,1c0,0,511i2", "x4,7ci1", "x5,7ci1"}) {
    add_and_test("-method " + method);
  }
}

TEST_F(ParanoidAfterAdd, PassesEveryStorableHash) {
  for (const std::string hash : {"xxhash", "sha1", "sha256", "xxh3", "blake3", "sha3", "md5"}) {
    add_and_test("-" + hash);
    add_and_test("-" + hash + "b");
  }
  for (const std::string hash : {"whirlpool", "highway64", "highway128", "highway256"}) add_and_test("-" + hash);
}

TEST_F(ParanoidAfterAdd, ShowsTheDigestsThatOtherToolsCompute) {
  const auto shown = [&](const std::string& tool) {
    // The tool's digest is brought to upper case, as p shows it. The newline that ends the output
    // stays in the expected text, so the digest must also end its line.
    return HasSubstr("DECOMPRESSED  : " + shell(tool + " data/text | cut -d' ' -f1 | tr a-f A-F").screen);
  };
  // Without a hash option the digest is XXH64, which xxhsum calls -H1.
  EXPECT_THAT(add_and_test("", "-verbose"), shown("xxhsum -H1"));
  EXPECT_THAT(add_and_test("-sha256", "-verbose"), shown("sha256sum"));
}

TEST_F(ParanoidAfterAdd, AnEncryptedArchiveNeedsItsKey) {
  add_and_test("-key pw", "-key pw");
  EXPECT_THAT(run("p a.zpaq -key other"), ExitsWith(1));
  EXPECT_THAT(run("p a.zpaq"), ExitsWith(1));
}

TEST_F(ParanoidAfterAdd, FollowsLaterVersions) {
  // The second add runs after copy is deleted and text has grown, so four of the five files
  // remain, and -verify compares text in its longer form.
  ASSERT_THAT(shell("$K a a.zpaq data && rm data/copy && seq 5 >>data/text && $K a a.zpaq data -comment second"),
              ExitsWith(0));
  const Outcome outcome = run("p a.zpaq -verify");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, AllOf(ContainsRegex("Virtual : +1 "), ContainsRegex("SURE    : +4 of +4 ")));
}

}  // namespace
