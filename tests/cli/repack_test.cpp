/*
 * Checks what the x command writes when it copies an archive with -repack or -index instead of
 * only extracting it. Without -all the copy holds one version, with -all it holds every version,
 * and with -index the journal but not the data. Each test starts from the same encrypted archive
 * of two versions, makes copies, and reads them back with other commands.
 */
#include "support/sandbox.h"

using testing::HasSubstr;

namespace {

// Leaves A.zpaq with two versions under the password pw. The first holds d/old, 200,000 random
// bytes; the second has lost it and holds d/new, 3,000 bytes. The size of a copy therefore shows
// whether it carried old data along. The checks are EXPECT because ASSERT cannot be used in a
// constructor.
class Repack : public Sandbox {
 protected:
  Repack() {
    write_file("d/old", random_content(200000));
    EXPECT_THAT(run("a A.zpaq d -key pw"), ExitsWith(0));
    write_file("d/new", random_content(3000, 2));
    EXPECT_THAT(shell("rm d/old; $K a A.zpaq d -key pw"), ExitsWith(0));
  }
};

TEST_F(Repack, KeepsOnlyWhatTheChosenVersionNeeds) {
  EXPECT_THAT(shell("$K x A.zpaq -key pw -repack B.zpaq && $K x B.zpaq -to o/ && diff -r d o/d"), ExitsWith(0));
  EXPECT_LT(read_file("B.zpaq").size(), 5000);
  // B.zpaq exists by now, and without -force it is not replaced.
  EXPECT_THAT(run("x A.zpaq -key pw -repack B.zpaq"), ExitsWith(2));
  EXPECT_THAT(shell("$K x A.zpaq d -to e -key pw -repack C.zpaq other && $K x C.zpaq -key other && diff -r d e"),
              ExitsWith(0));
  // The gap in its fragment ids is no obstacle.
  EXPECT_THAT(shell("seq 9 >d/more; $K a B.zpaq d && $K x B.zpaq -to p/ && diff -r d p/d"), ExitsWith(0));
}

// A copy can be tested and verified as its source can: it keeps each file's hash and CRC-32.
TEST_F(Repack, KeepsTheHashesOfItsFiles) {
  write_file("d/other", random_content(1000, 3));
  // Only d/other is new to this add, so it alone gets a SHA-256. The unchanged d/new keeps the
  // XXHASH64B of its earlier version, which is why verifying finds one file of two under each
  // hash.
  ASSERT_THAT(shell("$K a A.zpaq d -key pw -sha256 && $K x A.zpaq -key pw -repack B.zpaq"), ExitsWith(0));
  const Outcome tested = run("t B.zpaq");
  EXPECT_THAT(tested, ExitsWith(0));
  EXPECT_THAT(tested.screen, HasSubstr("GOOD            : 00000002 of 00000002"));
  const Outcome verified = run("v B.zpaq");
  EXPECT_THAT(verified, ExitsWith(0));
  EXPECT_THAT(verified.screen, testing::ContainsRegex("OK +SHA-256 : 00000001 of 00000002"));
  EXPECT_THAT(verified.screen, testing::ContainsRegex("OK +XXHASH64B : 00000001 of 00000002"));
}

// Its c block bears the date of the first version, and its h and i blocks that of the last.
TEST_F(Repack, ADamagedFragmentTableLeavesItOneVersion) {
  ASSERT_THAT(run("x A.zpaq -key pw -repack B.zpaq"), ExitsWith(0));
  const std::string copy = read_file("B.zpaq");
  // The inner find skips to the first block named h, the outer one to the tag that starts the
  // block after it. Three bytes back is thus still inside the h block.
  flip_byte("B.zpaq", static_cast<int64_t>(copy.find("7kSt", copy.find("h0000000"))) - 3);
  const Outcome info = run("i B.zpaq");
  EXPECT_THAT(info, ExitsWith(1));
  EXPECT_THAT(info.screen, HasSubstr("1 versions"));
  EXPECT_THAT(info.screen, HasSubstr("Version 1 is damaged"));
}

TEST_F(Repack, WithAllChangesOnlyThePassword) {
  // The password goes from pw to none, to other and back to none. The last copy must equal the
  // first byte for byte, and version 1 must still test well in it.
  EXPECT_THAT(shell(R"(set -e
    $K x A.zpaq -key pw -all -repack plain.zpaq
    $K x plain.zpaq -all -repack again.zpaq other
    echo old >back.zpaq
    $K x again.zpaq -key other -all -repack back.zpaq -force
    cmp plain.zpaq back.zpaq
    $K t plain.zpaq -until 1)"),
              ExitsWith(0));
  // A byte copy cannot leave out or rename what a switch names.
  for (const char* selection : {"-only d/new", "-not d/new", "-find d/ -replace e/", "-replace e/"}) {
    EXPECT_THAT(run(std::string("x A.zpaq -key pw -all -repack C.zpaq ") + selection), ExitsWith(2)) << selection;
    EXPECT_FALSE(exists("C.zpaq")) << selection;
  }
}

TEST_F(Repack, DatesTheCopyLikeTheVersionItCopiesAndSaysWhatEncryptsIt) {
  ASSERT_THAT(shell("echo 3 >d/third; $K a A.zpaq d -key pw -timestamp 2030-03-03"), ExitsWith(0));
  EXPECT_THAT(run("x A.zpaq -key pw -repack B.zpaq"), ExitsWith(0));
  EXPECT_THAT(shell("$K i B.zpaq | grep ^V").screen, HasSubstr("V00000001 2030-03-03"));
  // A word after the copy's name is its password.
  const std::pair<const char*, const char*> cases[] = {
      {"x A.zpaq -key pw -repack C.zpaq d/new", "52947"},
      {"x A.zpaq -key pw -all -repack D.zpaq d/new", "52947"},
      {"x A.zpaq -key pw -all -repack E.zpaq", "51959: Changing password"},
      {"x E.zpaq -all -repack F.zpaq", "52946: Copying"},
  };
  // The order matters: the last case reads E.zpaq, which the case before it wrote without a
  // password.
  for (const auto& [arguments, message] : cases) {
    const Outcome outcome = run_logged(arguments);
    EXPECT_THAT(outcome, ExitsWith(0)) << arguments;
    EXPECT_THAT(outcome.log, HasSubstr(message)) << arguments;
  }
  EXPECT_THAT(run_logged("x E.zpaq -all -repack G.zpaq").log, testing::Not(HasSubstr("51959")));
  // The copy opens with d/new as its key, so that word was not taken for a file to select.
  EXPECT_THAT(run("t C.zpaq -key d/new"), ExitsWith(0));
}

TEST_F(Repack, AnIndexCopyHoldsTheJournalWithoutData) {
  EXPECT_THAT(run("x A.zpaq -key pw -index I.zpaq"), ExitsWith(0));
  EXPECT_LT(read_file("I.zpaq").size(), 4000);
  EXPECT_EQ(read_file("I.zpaq")[0], read_file("A.zpaq")[0] ^ 0x4D);
  const Outcome outcome = run("v I.zpaq -key pw");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("2 versions"));
  EXPECT_THAT(run("x A.zpaq -key pw -index I.zpaq"), ExitsWith(2));
}

TEST_F(Repack, NeverLosesTheArchive) {
  // Runs a script that must fail with status 2, leave the archive as it was and leave no other
  // file behind. The contents are compared inside EXPECT_TRUE so that a failure does not print 200
  // KB of binary data.
  const auto expect_refusal = [&](const std::string& script) {
    const std::string archive = read_file("A.zpaq");
    EXPECT_THAT(shell(script), ExitsWith(2)) << script;
    EXPECT_TRUE(read_file("A.zpaq") == archive) << script;
    EXPECT_EQ(shell("echo *").screen, "A.zpaq d\n") << script;
  };
  expect_refusal("$K x A.zpaq -key pw -index ./A.zpaq -force");
  expect_refusal("$K x A.zpaq -key wrong -all -repack A.zpaq -force");
  // With XFSZ ignored, a write beyond the size limit fails with an error instead of killing the
  // program, so its own handling of a full output is what runs.
  expect_refusal("trap '' XFSZ; ulimit -f 1; $K x A.zpaq -key pw -repack A.zpaq -force >/dev/null");
  flip_byte("A.zpaq", -5);
  expect_refusal("$K x A.zpaq -key pw -repack A.zpaq -force");
  // This comes last because B.zpaq would upset the folder listing that expect_refusal compares.
  EXPECT_THAT(run("x A.zpaq -key pw -repack B.zpaq"), ExitsWith(1));
}

}  // namespace
