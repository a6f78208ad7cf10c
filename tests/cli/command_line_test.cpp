/*
 * Runs the built program through the Sandbox helpers and checks its exit status together with what
 * it prints on the screen, on the error output or in the log. Several tests walk a table of
 * argument strings in a single sandbox, so files left by one row are still there for the next.
 * Option parsing is observed through the sfx command, which echoes the options and then refuses.
 * Tests about versions, keys or link names first build real archives or links, and their later
 * steps depend on that setup.
 */
#include <string>

#include "support/sandbox.h"

namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// The helper returns the screen text alone, so a test that also cares about the exit status or the
// error output has to call run itself.
class CommandLine : public Sandbox {
 protected:
  // What the parser says about these options: the command sfx does nothing but refuse.
  std::string echo_of(const std::string& options) const { return run("sfx t.zpaq " + options).screen; }
};

// The empty first row makes a bare call a request for help. Status 0 is what separates these rows
// from refused lines such as a lone l, which print the same usage text but must exit with 2.
TEST_F(CommandLine, RequestsForHelpSucceed) {
  const struct {
    const char* arguments;
    const char* text;
  } cases[] = {
      {"", "Usage: kelvarium"},  {"--help", "Swiss army knife"},
      {"HELP x", "CMD   x"},     {"h h", "Get help for one command"},
      {"h full", "Usage full:"}, {"-he x", "Extract version 3:"},
  };
  for (const auto& [arguments, text] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, HasSubstr(text));
  }
}

// Row order matters: the add row creates a.zpaq, which the list, test and extract rows then read.
// Its count of 2 fits folder d plus file d/f.
TEST_F(CommandLine, TheLongWordsReachTheirCommands) {
  write_file("d/f", "content");
  const struct {
    const char* arguments;
    const char* text;
    // Only the upgrade row overrides this. Its empty text matches any screen, so that row rests on
    // status 2 and on the usage text being absent.
    int status = 0;
  } cases[] = {{"add a.zpaq d", "2 +added"},       {"list a.zpaq", "d/f"},
               {"test a.zpaq", "VERDICT"},         {"extract a.zpaq -to o/", "in 1 files"},
               {"robocopy d m -kill", "ROBOCOPY"}, {"benchmark -n 1 -crc32", "CRC-32"},
               {"upgrade one two three", "", 2}};
  for (const auto& [arguments, text, status] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.screen, testing::AllOf(HasSubstr(text), Not(HasSubstr("Usage: kelvarium"))));
  }
}

// These need no pool, so they run on every machine.
TEST_F(CommandLine, NoZfsCommandSucceedsWithNothingToWorkOn) {
  // The stub zfs fails on every call and is put first on PATH, so a zfs installed on the machine
  // is not the one found. The doubled backslashes reach printf as \n, which it turns into the line
  // breaks of the two-line script.
  shell("mkdir bin empty; printf '#!/bin/sh\\nexit 1\\n' >bin/zfs; chmod +x bin/zfs");
  for (const std::string arguments :
       {"zfslist tank", "zfssize tank", "zfspurge tank day", "zfsadd z.zpaq tank day -force", "zfsbackup z.zpaq tank/d",
        "zfsreceive z.zpaq tank/r -script s.sh", "zfsrestore empty tank/r -script s.sh", "zfsproxbackup z.zpaq 200",
        "zfsproxrestore z.zpaq 200"}) {
    const Outcome outcome = shell("PATH=$PWD/bin:$PATH $K " + arguments);
    EXPECT_THAT(outcome, testing::AnyOf(ExitsWith(1), ExitsWith(2))) << arguments;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("Usage: kelvarium"))) << arguments;
    // The rows share one sandbox, so an archive left behind by one row would fail the rows after
    // it as well.
    EXPECT_FALSE(exists("z.zpaq")) << arguments;
  }
}

TEST_F(CommandLine, ALineThatRunsNothingFailsAndSaysWhy) {
  constexpr char kUsage[] = "Usage: kelvarium";
  // Many numbers sit just past a limit, where a narrowing conversion would yield a plausible small
  // value: 4294967297 is 2^32 + 1 and would wrap to 1, 4294967302 would wrap to 6, and 2147483648
  // is one more than a signed 32-bit integer holds. Such values must be refused, not wrapped. The
  // -maxsize row has an empty text, so only its status counts.
  const struct {
    const char* arguments;
    const char* text;
    int status = 2;
  } cases[] = {
      {"ad t.zpaq d", kUsage},
      {"a t.zpaq", kUsage},
      {"l", kUsage},
      {"-verbose", kUsage},
      {"GUI", kUsage},
      {"q t.zpaq", kUsage},
      {"g t.zpaq", kUsage},
      {"vesko t.zpaq", kUsage},
      {"sfx t.zpaq", "only on Windows"},
      {"sfx t.zpaq -verbose l other.zpaq", kUsage},
      {"sfx t.zpaq -t 8", kUsage},
      {"sfx t.zpaq -all abc", kUsage},
      {"sfx t.zpaq -find a -search stray", kUsage},
      {"sfx t.zpaq -until -x", kUsage},
      {"sfx t.zpaq -until yesterday", kUsage},
      {"sfx t.zpaq -until ''", kUsage},
      {"l t.zpaq -until 18991231", "a date must lie from 1900-01-01 to 2999-12-31"},
      {"l t.zpaq -until 18446744073709551617", "a date must lie from"},
      // Written as a date, a value is one, and names at least its day.
      {"l t.zpaq -until 2025-06", "<<2025-06>> names no day"},
      {"l t.zpaq -until 2025-06-31", "<<2025-06-31>> names no real day and time"},
      {"l t.zpaq -until 2026-13-45", "names no real day"},
      {"l t.zpaq -until 2023-2-29", "names no real day"},
      {"l t.zpaq -until 2025-02-29", "names no real day"},
      {"l t.zpaq -until 2025-01-01 24:00:00", "<<2025-01-01 24:00:00>> names no real day and time"},
      {"l t.zpaq -until 25:61:61", "names no day"},
      {"l t.zpaq -until 2025-06-30 24:00", "names no real day and time"},
      {"l t.zpaq -until 5 extra1", "<<5 extra1>> holds a letter"},
      {"l t.zpaq -until 2025-06-30 1:00 PM", "holds a letter"},
      {"l t.zpaq -until '1:00 PM'", "<<1:00 PM>> holds a letter"},
      {"l t.zpaq -until 2025-06-30 docs", "holds a letter"},
      {"l t.zpaq -until 2025-06-30x", "holds a letter"},
      {"l t.zpaq -sha256 -xxh3", "you picked 2"},
      {"l t.zpaq -range 5:3", "TO (3) must be > FROM (5)"},
      {"l t.zpaq -range 0:3", "0 is not feasible"},
      {"l t.zpaq -range 00:3", "cannot decode range |00:3|"},
      {"l t.zpaq -range 3 -until 5", "-until incompatible with -range"},
      {"l t.zpaq -datefrom 20170231", "feb must be"},
      {"l t.zpaq -chunk 1G", "-chunk works only with a command"},
      {"a t.zpaq d -chunk 1G", "must be multipart"},
      {"a 't_???.zpaq' d -chunk 1G -index x", "-chunk incompatible with -index"},
      {"l t.zpaq -maxsize 12345678901234567890", ""},
      {"l t.zpaq -n 4294967297", "-n 4294967297 is too large: at most 4.294.967.295"},
      {"l t.zpaq -limit 4294967296", "at most 4.294.967.295"},
      {"l t.zpaq -all 5G", "at most 4.294.967.295"},
      {"l t.zpaq -fragment 4294967302", "at most 4.294.967.295"},
      {"l t.zpaq -buffer 4294967296", "at most 4.294.967.295"},
      {"l t.zpaq -threads 4294967296", "at most 4.294.967.295"},
      {"l t.zpaq -t4294967297", "-threads 4294967297 is too large"},
      {"l t.zpaq -filelength 2147483648", "at most 2.147.483.647"},
      {"l t.zpaq -dirlength 3G", "at most 2.147.483.647"},
      {"l t.zpaq -summary 4294967297", "at most 2.147.483.647"},
      {"a t.zpaq d -key", "No password"},
  };
  // Gives the rows that add d something to store, so their refusal comes from the options and not
  // from a missing source.
  write_file("d/file", "content");
  for (const auto& [arguments, text, status] : cases) {
    SCOPED_TRACE(arguments);
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.screen, HasSubstr(text));
  }
  // Folder d must be all that is left: no refused line may create an archive. The check runs once
  // after the loop, so it does not tell which row wrote a file.
  EXPECT_EQ(shell("ls").screen, "d\n");
}

// In the patterns a space followed by + stands for any run of spaces, which leaves the column
// width free. The rows also fix how missing parts are filled in: -range 2: runs from 2 to
// 99.999.999, -range :3 starts at 1, and a bare year becomes its first second for -datefrom and
// its last for -dateto. A second -threads without a number keeps 3 and leaves -verbose to be read
// as a switch.
TEST_F(CommandLine, OptionsEchoTheValuesTheyTook) {
  const struct {
    const char* options;
    const char* pattern;
  } cases[] = {
      {"-m14x", "-method +14x\n"},
      {"-method -x", "-method +-x\n"},
      {"-t8", "-threads +8\n"},
      {"-threads 3 -threads -verbose", "-threads +3\n.*-threads +3\n.* -verbose "},
      {"-all", "-all +4\n"},
      {"-fragment", "-fragment +6\n"},
      {"-summary", "-summary +1\n"},
      {"-summary abc", "-summary +0\n"},
      {"-n 4294967295 -filelength 2147483647", "-n +4.294.967.295\n.*-filelength +2.147.483.647\n"},
      {"-minsize 3TB", "-minsize +3.298.534.883.328\n"},
      {"-exec_err hook", "-exec_error +<<hook>>"},
      {"-not a =x -not b", "-not +a\n-+\nOption -not +a\nOption -not +b\n"},
      {"-to ' \"a b\" '", "-to +<<a b>>"},
      {"-datefrom 2017 -dateto 2017", "<<2017-01-01 00:00:00>>.*<<2017-12-31 23:59:59>>"},
      {"-range 2-4", "rangefrom[^0-9]+2\n[^0-9]+4\n"},
      {"-range 2:", "rangefrom[^0-9]+2\n[^0-9]+99.999.999\n"},
      {"-range :3", "rangefrom[^0-9]+1\n[^0-9]+3\n"},
      {"-range 7", "rangefrom[^0-9]+7\n[^0-9]+7\n"},
      {"-snapshot 2024-01-01_night", "becomes a0240101night,"},
      {"-zfs -xxh3 -forcezfs -test", "Switches: -xxh3 -forcezfs -test \n"},
      {"-debug3", "size 76\n.*-debug2 +1 .*-verbose +1 "},
      {"-until", "Unknown option ignored: -until\n"},
  };
  for (const auto& [options, pattern] : cases) EXPECT_THAT(echo_of(options), ContainsRegex(pattern)) << options;
  EXPECT_THAT(echo_of("-m5 -not a -terse"), AllOf(Not(HasSubstr("Option ")), Not(HasSubstr("Switches:"))));
}

// The secret is passed by three routes, -key, -key2 and the second value of -repack, with -debug3
// adding output. Finding (hidden) first proves that the options were echoed, so the secret's
// absence is not mere silence.
TEST_F(CommandLine, PasswordsAreNeverShown) {
  const Outcome outcome = run_logged("sfx t.zpaq -key s3cret -key2 s3cret -repack r s3cret -debug3");
  EXPECT_THAT(outcome.screen, HasSubstr("(hidden)"));
  EXPECT_THAT(outcome.screen + outcome.errors + outcome.log, Not(HasSubstr("s3cret")));
}

TEST_F(CommandLine, APromptedPasswordMayBeEmptyButNotLookLikeASwitch) {
  // The bare echo supplies an empty line as the password. Reaching the refusal of sfx shows that
  // the parser accepted it.
  EXPECT_THAT(shell("echo | $K sfx t.zpaq -key").screen, HasSubstr("only on Windows"));
  const Outcome outcome = shell("echo -x | $K sfx t.zpaq -key");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("can be confused with switches"));
}

// With -stdout the standard output is meant for file contents, so a notice there would corrupt
// them. No archive exists here, hence no check of the exit status.
TEST_F(CommandLine, NoticesKeepClearOfDataOnStandardOutput) {
  const Outcome outcome = run("x t.zpaq -stdout -bogus");
  EXPECT_THAT(outcome.screen, Not(HasSubstr("-bogus")));
  EXPECT_THAT(outcome.errors, testing::StartsWith("Unknown option ignored: -bogus\n"));
}

TEST_F(CommandLine, UntilCountsBackButNeverPastTheFirstVersion) {
  // Each pass adds one file and one version, so version 2 holds d/1 and d/2. Without the exit, the
  // loop would report only the status of the last add.
  ASSERT_THAT(shell("mkdir d; for n in 1 2 3; do echo $n > d/$n; $K a t.zpaq d || exit; done"), ExitsWith(0));
  const std::string archive = read_file("t.zpaq");

  // Counting back 1 from three versions gives version 2, which knows d/2 but not d/3.
  const Outcome listing = run("l t.zpaq -until -1");
  EXPECT_THAT(listing, ExitsWith(0));
  EXPECT_THAT(listing.screen, testing::AllOf(HasSubstr("Version 2\n"), HasSubstr("d/2"), Not(HasSubstr("d/3"))));

  EXPECT_THAT(run("a t.zpaq d -until yesterday"), ExitsWith(2));
  EXPECT_THAT(run("a t.zpaq d -until -9"), ExitsWith(2));
  // Counting back 9 from three versions lands before the first, and yesterday is no version at
  // all. Both refused adds must leave the archive byte for byte as it was.
  EXPECT_EQ(read_file("t.zpaq"), archive);
}

TEST_F(CommandLine, UntilCountsTheVersionsOfTheExpandedName) {
  ASSERT_THAT(shell("mkdir d; for n in 1 2; do echo $n > d/$n; $K a t%year.zpaq d || exit; done"), ExitsWith(0));
  // Two versions less one is version 1. The count has to come from the file that the expanded name
  // points to, since the adds stored their versions there.
  EXPECT_THAT(run("l t%year.zpaq -until -1").screen, HasSubstr("Version 1\n"));
}

TEST_F(CommandLine, AnEncryptedAddHidesItsKeyAndAWrongOneFailsCleanly) {
  write_file("d/file", "content");
  const Outcome added = run_logged("a k.zpaq d -key s3cret -debug3");
  ASSERT_THAT(added, ExitsWith(0));
  EXPECT_THAT(added.screen + added.errors + added.log, Not(HasSubstr("s3cret")));

  // Counting back needs the versions of an archive that this key does not open, and the run must
  // end in a reported error.
  const Outcome listed = run("l k.zpaq -key wrong -until -1");
  EXPECT_THAT(listed, ExitsWith(2));
  EXPECT_THAT(listed.screen, HasSubstr("kelvarium error: "));
}

TEST_F(CommandLine, TheNameOfTheExecutableCanChooseTheCommand) {
  write_file("src/file", "content");
  write_file("keep/precious", "content");
  ASSERT_THAT(shell("ln -s $K robocopy; ln -s $K dir; mkdir dst"), ExitsWith(0));

  // The word after -not has to be taken as its value, not as one more folder to copy to;
  // keep/precious must survive the run.
  EXPECT_THAT(shell("./robocopy src dst -not keep"), ExitsWith(0));
  EXPECT_TRUE(exists("dst/file"));
  EXPECT_TRUE(exists("keep/precious"));
  EXPECT_THAT(shell("./robocopy -verify"), testing::Not(ExitsWith(0)));

  const Outcome listing = shell("./dir keep");
  EXPECT_THAT(listing, ExitsWith(0));
  EXPECT_THAT(listing.screen, HasSubstr("precious"));
}

}  // namespace
