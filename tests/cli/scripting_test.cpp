/*
 * Tests the commands that scripts build on: n, last, last2, pause and isopen. What counts is what
 * a calling script sees, namely the exit status, the exact text on standard output, and the files
 * left behind. The tests of n share a folder v whose files have fixed dates, so that which ones go
 * is known beforehand. Where timing matters, another process holds a file open, or the run is
 * stopped halfway while the folder is changed.
 */
#include <string>

#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// Files a to e, of which a is the newest, and a sub-folder that is newer still.
class Decimation : public Sandbox {
 protected:
  Decimation() { make_folder(); }

  // The year rises with each file, from e in 2020 to a in 2024. The sub-folder keeps the time of
  // its creation, as nothing is put into it here. Starting with rm lets a test call this again
  // between cases.
  void make_folder() const {
    shell("rm -rf v; mkdir -p v/sub; y=2020; for f in e d c b a; do touch -d $((y++))-01-01 v/$f; done");
  }

  std::string remaining() const { return shell("ls v | xargs").screen; }
};

TEST_F(Decimation, KeepsTheNewestFiles) {
  // The second round finds only two files left and must delete neither.
  for (int round = 0; round < 2; ++round) EXPECT_THAT(run("n v -n 2 -kill"), ExitsWith(0));
  EXPECT_EQ(remaining(), "a b sub\n");
  // By name the last file is kept, which is b; by date it would have been a.
  EXPECT_THAT(run("n v /on -n 1 -kill"), ExitsWith(0));
  EXPECT_EQ(remaining(), "b sub\n");
}

TEST_F(Decimation, TheFormsOfTheHelpWork) {
  shell("touch -d 2030-01-01 v/a.txt v/newest.log; touch -d 2029-01-01 v/b.txt; touch -d 2028-01-01 v/c.txt");
  EXPECT_THAT(run("n 'v/*.txt' -n 2 -kill"), ExitsWith(0));
  EXPECT_EQ(remaining(), "a a.txt b b.txt c d e newest.log sub\n");
  // Without -kill these runs only report. The eight files must all be there for the run after
  // them, which drops e, the oldest.
  for (const char* order : {"/od", "/on"}) {
    EXPECT_THAT(run(std::string("n v -n 7 ") + order), ExitsWith(0)) << order;
  }
  EXPECT_THAT(run("n v -n 7 /od -kill"), ExitsWith(0));
  EXPECT_EQ(remaining(), "a a.txt b b.txt c d newest.log sub\n");
}

TEST_F(Decimation, DeletesNothingWhenInDoubt) {
  shell("ln -s v link; touch v/sub/{1..50}");
  const struct {
    const char* arguments;
    int status;
  } cases[] = {{"v -n 1", 0},
               {"v -kill", 1},
               {"v v -n 1 -kill", 1},
               {"v/sub -n 1 -kill", 1},
               {"v -n 1 -exec -kill", 2},
               {"v -kill -exec none", 2},
               {"v -n 4294967297 -kill -force", 2},
               {"link -n 1 -kill", 2}};
  // One wrong deletion in any case shows in the count below: 5 files in v and 50 in v/sub make 55.
  // The number 4294967297 is 2^32 + 1, which cut to 32 bits would be 1 and leave a single file.
  for (const auto& [arguments, status] : cases) {
    EXPECT_THAT(run(std::string("n ") + arguments), ExitsWith(status)) << arguments;
  }
  EXPECT_EQ(shell("find v -type f | wc -l").screen, "55\n");
  EXPECT_THAT(shell_unprivileged("chmod 555 v; $K n v -n 1 -kill"), ExitsWith(2));
}

// Once the folder has been scanned, the newest file is moved to the name of one that is to go, even with its size and
// date, or one of those is written to: it stays, and the run fails.
TEST_F(Decimation, DeletesNoFileThatIsPutAtARankedNameAfterTheScan) {
  const struct {
    const char* put;
    const char* left;
  } cases[] = {{"mv newest v/e", "precious\na b e sub\n"},
               {"truncate -s 0 newest; touch -r v/e newest; mv newest v/e", "a b e sub\n"},
               {"echo written >> v/d", "written\na b d sub\n"}};
  // Files c, d and e are due to go. The one that was replaced or written to stays beside a and b,
  // while the other two are still deleted. In the second case the newcomer is empty, so cat prints
  // nothing.
  for (const auto& [put, left] : cases) {
    SCOPED_TRACE(put);
    make_folder();
    shell("echo precious > newest");
    const Outcome outcome =
        shell(start_stopped("run", "-P v -e trace=fcntl -e inject=fcntl:signal=STOP:when=1", "$K n v -n 2 -kill") +
              put + "; kill -CONT $run; wait $run_tracer");
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_THAT(outcome.screen, HasSubstr("it changed, or was moved there, since the scan"));
    EXPECT_EQ(shell("cat v/* 2>/dev/null; ls v | xargs").screen, left);
  }
}

TEST_F(Decimation, RunsAProgramOnTheNewestEntries) {
  shell("printf '#!/bin/sh\\necho \"$1\" >> seen\\n' > note; chmod +x note");
  EXPECT_THAT(run("n v -exec note").screen, HasSubstr("00000001 with param <<v/sub/>>"));
  EXPECT_THAT(run("n v -n 3 -exec note -kill"), ExitsWith(0));
  // With -exec the sub-folder counts as an entry, the newest, and is passed with a slash at its
  // end. Three lines in all show that the earlier run without -kill started nothing, and that
  // -kill deletes nothing here.
  EXPECT_EQ(read_file("seen"), "v/sub/\nv/a\nv/b\n");
  EXPECT_EQ(remaining(), "a b c d e sub\n");
}

using Scripting = Sandbox;

TEST_F(Scripting, LastPrintsNothingButTheName) {
  // The name with old in it has the highest number but does not fit eight question marks.
  shell("touch backup_000000{02,12}.zpaq backup_old_00000099.zpaq; ln -s . link");
  EXPECT_EQ(run("last 'backup_????????.zpaq'").screen, "backup_00000012.zpaq\n");
  EXPECT_EQ(run("last 'link/backup_????????.zpaq'").screen, "backup_00000012.zpaq\n");
  // What answers no part is named on standard error, never on standard output.
  const std::pair<const char*, const char*> mistakes[] = {
      {"last 'other_????????.zpaq'", "No file is named like <<other_????????.zpaq>>"},
      {"last backup_????????.zpaq", "<<backup_00000002.zpaq>> holds no ?"},
      {"last nothere.zpaq", "<<nothere.zpaq>> holds no ?"},
  };
  // In the second case the missing quotes let the shell expand the pattern, so the program gets
  // the name of an existing file.
  for (const auto& [arguments, message] : mistakes) {
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_EQ(outcome.screen, "") << arguments;
    EXPECT_THAT(outcome.errors, HasSubstr(message)) << arguments;
  }
}

TEST_F(Scripting, Last2ComparesTheLeadingWords) {
  const struct {
    std::string log;
    int status;
  } cases[] = {{"x\nABC123 one\r\nabc123:two", 0},
               {std::string(65'530, 'x') + "\nacross1 the block\nacross1\n", 0},
               {"x1\nx2\n", 2},
               {" a\n a\n", 2},
               {"one\n", 2},
               {"", 2}};
  // Words match whatever their case, and a space or a colon ends them. In the second case the line
  // starts at offset 65,531, so its word straddles 65,536. Two equal lines that begin with a space
  // have no leading word and fail, as does a log of fewer than two lines.
  for (const auto& [log, status] : cases) {
    write_file("log", log);
    EXPECT_THAT(run("last2 log"), ExitsWith(status));
  }
  EXPECT_THAT(run("last2 none"), ExitsWith(2));
}

TEST_F(Scripting, PauseEndsOnItsKeyOrWithTheInput) {
  EXPECT_THAT(shell("timeout 60 $K pause -find q"), ExitsWith(0));
  write_file("keys", "Qq");
  const std::string log = run_logged("pause -n 9 -find q < keys").log;  // a pipe gets no countdown
  EXPECT_THAT(log, HasSubstr("Wait 009"));
  EXPECT_THAT(log, Not(HasSubstr("Wait 008")));
}

TEST_F(Scripting, IsopenTellsAMissingFileFromABadCall) {
  write_file("f", "");
  EXPECT_THAT(run("isopen f"), ExitsWith(0));
  EXPECT_THAT(run("isopen none"), ExitsWith(1));
  EXPECT_THAT(run("isopen f f"), ExitsWith(2));
}

TEST_F(Scripting, IsopenFindsTheFileOpenInAnotherProcess) {
  write_file("Inbox", "mail\n");
  write_file("backup.sh", "#!/bin/sh\ntouch ran\n");
  // The pause gives the background shell time to open Inbox. The status is saved first because
  // kill would overwrite it.
  const Outcome open = shell(
      "chmod +x backup.sh; (exec 3>>Inbox; sleep 30) & sleep 0.5; "
      "$K isopen Inbox -exec_ok ./backup.sh; status=$?; kill $!; exit $status");
  EXPECT_THAT(open, ExitsWith(1));
  EXPECT_THAT(open.screen, ContainsRegex("file IS open Inbox \\(process [0-9]+\\)"));
  EXPECT_THAT(shell("test -e ran"), ExitsWith(1));
  // Another user's descriptors are out of sight: closed cannot be told from unseen.
  const Outcome unseen = shell_unprivileged("$K isopen Inbox -exec_ok ./backup.sh");
  EXPECT_THAT(unseen, ExitsWith(2));
  EXPECT_THAT(unseen.screen, HasSubstr("cannot tell whether Inbox is open: cannot read /proc/"));
  EXPECT_THAT(run("isopen Inbox -exec_ok ./backup.sh"), ExitsWith(0));
  EXPECT_THAT(shell("test -e ran"), ExitsWith(0));
}

}  // namespace
