// backup, testbackup and consolidatebackup.

#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The fixture's shell scripts can call these.
constexpr const char* kFunctions = R"sh(
  list=b/x_00000000_backup.txt index=b/x_00000000_backup.index pid=b/x_00000000.pid
  part() { printf 'b/x_%08d.zpaq' $1; }
  flip() { printf '\xA5\x5A' | dd of=$1 bs=1 seek=$2 conv=notrunc status=none; }
  await() { wait_for $! "[ $* ]" test "$@" || exit 99; }
  # Leaves a backup, whose process is $!, waiting for the rest of its input while it writes part $1.
  stall() {
    mkfifo input
    env --default-signal=INT $K backup b/x.zpaq stream -stdin -method 0 "${@:2}" <input &
    end_at_exit $!
    exec 3>input
    rm input
    await -e $(part $1)
  }
  # Kills a backup as it makes system call $1 for the $2th time.
  die_at() { strace -qq -o trace -e inject=$1:signal=KILL:when=$2 $K backup b/x src $key; (($? == 137)); }
  fed() { (($(stat -c %s $(part $1)) > 100000)) || { head -c 1M /dev/urandom >&3; false; }; }
  feed() { wait_for $! "part $1 past 100000 bytes" fed $1 || exit 99; }
)sh";

// A change to a sound backup, a command, and what comes of it.
struct Case {
  const char* change;
  const char* arguments;
  int status;
  const char* message;
};

class Backup : public Sandbox {
 protected:
  Backup() { shell("mkdir b src"); }

  Outcome script(const std::string& text) const { return shell(kFunctions + text); }

  void back_up(int runs, const std::string& options = "", const std::string& name = "b/x.zpaq") {
    for (int i = 0; i < runs; ++i) {
      ++files_;
      write_file("src/" + std::to_string(files_), random_content(100000, files_));
      ASSERT_THAT(run("backup " + name + " src " + options), ExitsWith(0));
    }
  }

  void expect_sound(const std::string& name, const std::string& options = "") const {
    EXPECT_THAT(run("testbackup " + name + " -verify -paranoid " + options), ExitsWith(0));
  }

  // Tries each case on a copy of the sandbox as it is now. With `untouched`, no file may change either.
  void expect_outcomes(std::initializer_list<Case> cases, bool untouched = false) const {
    ASSERT_THAT(shell("cp -a . ../saved"), ExitsWith(0));
    const auto fingerprint = [this] { return shell("find . -type f | sort | xargs md5sum").screen; };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.change) + "; " + c.arguments);
      ASSERT_THAT(script(std::string("rm -r *; cp -a ../saved/. .; ") + c.change), ExitsWith(0));
      const std::string before = untouched ? fingerprint() : "";
      const Outcome outcome = run_logged(c.arguments);
      EXPECT_THAT(outcome, ExitsWith(c.status));
      EXPECT_THAT(outcome.log, HasSubstr(c.message));
      if (untouched) {
        EXPECT_EQ(fingerprint(), before);
      }
    }
  }

 private:
  int files_ = 0;
};

TEST_F(Backup, ListsTheHashOfEveryPart) {
  back_up(2);
  back_up(1, "-backupxxh3");  // the list keeps its algorithm
  EXPECT_EQ(shell("ls b | xargs").screen,
            "x_00000000_backup.index x_00000000_backup.txt x_00000001.zpaq x_00000002.zpaq x_00000003.zpaq\n");
  EXPECT_THAT(script("diff <(tail -n +2 $list | cut -c -32) <(md5sum b/*.zpaq | cut -c -32)"), ExitsWith(0));
  expect_sound("b/x");

  back_up(2, "-backupxxh3 -key k", "x_old");
  EXPECT_THAT(shell("diff <(tail -n +2 x_old*.txt | cut -c -32) <(xxhsum -H2 *.zpaq | cut -c -32)"), ExitsWith(0));
  expect_sound("x_old", "-key k -ssd");

  back_up(1, "", "x");  // the parts of x_old are none of its business
  expect_sound("x");
}

TEST_F(Backup, NamesShowTheirControlCharactersAsEscapes) {
  back_up(1, "", "$'b/t\\ty\\e[2J'");
  for (const std::string command : {"backup $'b/t\\ty\\e[2J' src", "testbackup $'b/t\\ty\\e[2J' -verify",
                                    "consolidatebackup $'b/t\\ty\\e[2J' -to $'c\\tz'"}) {
    const Outcome outcome = run_logged(command);
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, HasSubstr("b/t\\ty\\x1b[2J_0000000")) << command;
    EXPECT_THAT(outcome.screen, testing::Not(testing::AnyOf(HasSubstr("\t"), HasSubstr("\x1b")))) << command;
    EXPECT_THAT(outcome.log, HasSubstr("b/t\ty\x1b[2J_0000000")) << command;
  }
}

TEST_F(Backup, TakesTheOptionsOfAdd) {
  write_file("src/zeros", std::string(100000, '\0'));
  ASSERT_THAT(run("backup b/x src -store"), ExitsWith(0));
  EXPECT_GT(read_file("b/x_00000001.zpaq").size(), 100000);
}

TEST_F(Backup, KeepsItsCompanionsInTheIndexFolder) {
  shell("mkdir i");
  back_up(2, "-index i");
  EXPECT_EQ(shell("echo b/* i/*").screen,
            "b/x_00000001.zpaq b/x_00000002.zpaq i/x_00000000_backup.index i/x_00000000_backup.txt\n");
  expect_sound("b/x", "-index i");
  EXPECT_THAT(run_logged("testbackup b/x -index i").log, HasSubstr("90209"));
  EXPECT_THAT(shell("touch i/x_00000000.pid; $K testbackup b/x -index i"), ExitsWith(1));
}

TEST_F(Backup, RefusalsChangeNothing) {
  back_up(3, "-key k");
  expect_outcomes({{"", "backup 'b/x?' src", 2, "84339"},
                   {"", "backup 'b/x*' src", 2, "84339"},
                   {"", "backup b/ src", 2, "84334"},
                   {"", "backup b/x -key k", 2, "Usage"},
                   {"", "backup nowhere/x src", 2, "85778"},
                   {"", "backup b/x src -index nowhere", 2, "90718"},
                   {"", "backup b/x src -key wrong", 2, "password incorrect"},
                   {"rm $(part 2)", "backup b/x src -key k", 2, "84426"},
                   {"echo since noon >$pid", "backup b/x src -key k", 1, "PID 000 since noon"},
                   {"mkdir i; touch $pid", "backup b/x src -key k -index i", 1, "85734"},
                   {"touch $pid", "testbackup b/x", 1, "85734"},
                   {"touch $pid", "testbackup b/x -space", 0, "84288"},
                   {"touch $pid", "consolidatebackup b/x -to y", 1, "85734"}},
                  true);
}

TEST_F(Backup, EmptyPartsFillHolesAndAnEmptyLastOneIsReused) {
  back_up(1);
  script("touch $(part 2) $(part 3)");
  back_up(1);
  EXPECT_EQ(script("stat -c %s $(part 2); ls b | wc -l").screen, "0\n5\n");
  expect_sound("b/x");
  EXPECT_THAT(script("echo >$(part 2); $K testbackup b/x").screen, HasSubstr("not 0-bytes long"));
}

TEST_F(Backup, CtrlCTakesBackThePartAndThePidFile) {
  const std::pair<std::string, std::string> cases[] = {{"1", "INT"}, {"2", "INT"}, {"3", "TERM"}, {"4", "HUP"}};
  for (const auto& [part, signal] : cases) {
    const std::string before = shell("md5sum b/*").screen;
    EXPECT_THAT(script("stall " + part + "; feed " + part + "; kill -" + signal + " $!; wait $!"), ExitsWith(1))
        << signal;
    EXPECT_EQ(shell("md5sum b/*").screen, before) << signal;
    back_up(1);
    expect_sound("b/x");
  }
}

TEST_F(Backup, ListsThePartOfARunThatEndedWhileHashingIt) {
  for (const char* interruption : {"rm $list", "sed -i '$d' $list"}) {
    back_up(1);
    script(interruption);
    back_up(1);
    expect_sound("b/x");
  }
  EXPECT_EQ(script("wc -l <$list").screen, "5\n");
}

// A backup stopped after its commit, before its line: the part holds a version that only the next run lists. A part
// that holds no whole version is no such part.
TEST_F(Backup, TheTestTellsACommittedPartFromAnUnfinishedOne) {
  back_up(2);
  const char* kCommitted = "84777: It holds version 2, which is committed: the next backup lists the part, so keep it";
  expect_outcomes({{"sed -i '$d' $list", "testbackup b/x", 2, kCommitted}}, true);
  ASSERT_THAT(script("truncate -s -9 $(part 2)"), ExitsWith(0));  // its line is gone already
  const Outcome torn = run_logged("testbackup b/x");
  EXPECT_THAT(torn, ExitsWith(2));
  EXPECT_THAT(torn.log, HasSubstr("84224: Part not in the backup file <<b/x_00000002.zpaq>>"));
  EXPECT_THAT(torn.log, Not(HasSubstr("84777")));
}

TEST_F(Backup, BeginsAListThatTheFirstRunLeftEmpty) {
  back_up(1);
  script(": >$list");
  back_up(1);
  expect_sound("b/x");
}

TEST_F(Backup, CompletesTheIndexOfARunThatEndedAfterItsCommit) {
  // Before the index is written, before its c block is committed, and with its last block torn.
  const std::pair<std::string, std::string> cases[] = {
      {"die_at fsync 3", ""},
      {"die_at pwrite64 2", " -key k"},
      {"$K backup b/x src && sed -i '$d' $list && truncate -s -9 $index", ""}};
  for (const auto& [interruption, key] : cases) {
    shell("rm -f b/*");
    for (const char* which : {"first", "later"}) {
      SCOPED_TRACE(interruption + key + " in a " + which + " run");
      ASSERT_THAT(script("key='" + key + "'; " + interruption), ExitsWith(0));
      back_up(1, "-space" + key);
      expect_sound("b/x", key);
    }
  }
}

TEST_F(Backup, ARunningBackupKeepsOthersOut) {
  back_up(1);
  const Outcome outcome = script(R"(
    stall 2
    $K backup b/x src >&2; echo $? >statuses
    $K backup b/x src -space >&2; echo $? >>statuses
    $K testbackup b/x -output tested >&2; echo $? >>statuses
    $K consolidatebackup b/x -to y -output consolidated >&2; echo $? >>statuses
    exec 3>&-; wait $!)");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_EQ(read_file("statuses"), "1\n1\n1\n1\n");
  EXPECT_THAT(read_file("tested"), HasSubstr("85144: Quit because backup seems running"));
  EXPECT_THAT(read_file("consolidated"), HasSubstr("85853: Quit because backup seems running"));
  expect_sound("b/x");
}

TEST_F(Backup, NothingIsWrittenBehindAKilledRun) {
  shell("mkdir -p b; touch 'b/test$$$.txt.me'");  // as a run killed while it tried the folder leaves it
  back_up(1);
  EXPECT_FALSE(exists("b/test$$$.txt.me"));
  EXPECT_THAT(script("stall 2; feed 2; kill -KILL $!; wait $!"), ExitsWith(137));
  const Outcome refused = run("backup b/x src");
  EXPECT_THAT(refused, ExitsWith(1));
  EXPECT_THAT(refused.screen, HasSubstr("an earlier backup was stopped and left its pid file: run again with -space"));
  EXPECT_THAT(run("testbackup b/x").screen, HasSubstr("an earlier backup was stopped and left its pid file"));
  const Outcome forced = run("backup b/x src -space");
  EXPECT_THAT(forced, ExitsWith(2));
  EXPECT_THAT(forced.screen, HasSubstr("b/x_00000002.zpaq"));
  EXPECT_FALSE(exists("b/x_00000003.zpaq"));
  EXPECT_THAT(run("testbackup b/x"), ExitsWith(2));
  // The list does not vouch for the part of the killed run.
  EXPECT_THAT(run_logged("consolidatebackup b/x -to y").log, HasSubstr("85969"));

  script("rm $(part 2)");
  back_up(1);
  expect_sound("b/x");
}

TEST_F(Backup, AnEncryptedFirstRunThatWasKilledCanStartOver) {
  for (const std::string end :
       {"await -s $(part 1); kill -KILL $!; wait $!", "feed 1; kill -KILL $!; wait $!; rm $(part 1)"}) {
    script("rm -f b/*; stall 1 -key k; " + end);
    back_up(1, "-key k -space");
    EXPECT_FALSE(exists("b/x_00000002.zpaq"));
    expect_sound("b/x", "-key k");
  }
}

TEST_F(Backup, TestFindsWhatIsWrong) {
  back_up(3);
  expect_outcomes({
      // Without -verify only samples are compared, and the verdict says so.
      {"flip $(part 2) 20000", "testbackup b/x", 0, "84288: Chunks with the same samples (QUICK, not every byte"},
      {"flip $(part 2) 20000", "testbackup b/x", 0, "(OK: only samples compared)"},
      {"flip $(part 2) 20000", "testbackup b/x -verify", 2, "84261"},
      {"flip $(part 2) 20000", "testbackup b/x -verify -range 3:", 0, "OK: 1 "},
      {"flip $(part 2) 200", "testbackup b/x", 2, "84261"},
      {"echo >>$(part 3)", "testbackup b/x", 2, "84218"},
      {"rm $(part 1)", "testbackup b/x", 2, "84398"},
      {"rm $(part 2)", "testbackup b/x", 2, "84426"},
      {"rm $(part 3)", "testbackup b/x", 2, "File does not exists"},
      {"rm $(part 3); echo >src/new; $K backup b/x src", "testbackup b/x", 2, "84218"},
      {"rm $list", "testbackup b/x", 2, "84406"},
      {"sed -i 1d $list", "testbackup b/x", 2, "84097"},
      {"sed -i '$d' $list", "testbackup b/x", 2, "84224"},
      {"sed -i '2,$d' $list", "testbackup b/x", 2, "84223"},
      {"", "testbackup b/x -range 7:9", 2, "84223"},
      {"echo short >>$list", "testbackup b/x -range 1", 2, "84446"},
      {"sed -i '2s/.//' $list", "testbackup b/x", 2, "Hash length"},
      {"sed -i '2s/|//' $list", "testbackup b/x", 2, "84161"},
      {"sed -i '2s/<//' $list", "testbackup b/x", 2, "84336"},
      {"sed -i '2{h;d};3G' $list", "testbackup b/x -verify -ssd -threads 2", 0, "OK: 3 "},
      {"cp -r b c; flip $(part 2) 200", "testbackup b/x -to c", 0, "reads all): 3 "},
      {"cp -r b c; flip c/*2.zpaq 200", "testbackup b/x -to c", 2, "84261"},
      {"rm $index", "testbackup b/x -paranoid", 2, "85060"},
      {"cp $index i; $K backup b/x src; mv i $index", "testbackup b/x -paranoid", 2, "85177"},
      {"(cd b; md5sum x*1.zpaq; md5sum -b x*2.zpaq) >sums", "testbackup b/x -checktxt sums", 0, "2 vs exp"},
      {"md5sum b/* >sums; sed -i '$s/^..../0000/' sums", "testbackup b/x -checktxt sums", 2, "85234"},
      {"md5sum src/* >sums", "testbackup b/x -checktxt sums", 2, "85234"},
  });
}

TEST_F(Backup, ConsolidationGivesABackupThatCanGoOn) {
  for (const std::string options : {"", " -key k -backupxxh3"}) {
    shell("rm -rf b/* c");
    back_up(3, options);
    const std::string source = shell("md5sum b/*").screen;
    EXPECT_THAT(run("consolidatebackup b/x.zpaq -to c/y.zpaq" + options), ExitsWith(0));
    EXPECT_THAT(shell("cat b/*.zpaq | cmp - c/y_00000001.zpaq"), ExitsWith(0));

    EXPECT_THAT(run("consolidatebackup b/x.zpaq -to c/y.zpaq -force -verify" + options), ExitsWith(0));
    EXPECT_TRUE(exists("c/y_00000000_backup.txt.bak") && exists("c/y_00000000_backup.index.bak"));
    EXPECT_EQ(shell("md5sum b/*").screen, source);

    back_up(1, options, "c/y");
    expect_sound("c/y", options);
    EXPECT_THAT(shell("$K x 'c/y_????????.zpaq' src -to out" + options + " && diff -r src out && rm -r out"),
                ExitsWith(0));
  }
}

TEST_F(Backup, ConsolidationWritesNothingFromAPartThatTheListDoesNotVouchFor) {
  for (const std::string options : {"", " -backupxxh3"}) {
    shell("rm -rf b/* c");
    back_up(3, options);
    const std::string sound = read_file("b/x_00000002.zpaq");
    // In its c block, its i block and its d block: the digest names the part before its journal is read.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "85970"}, {13, "85970"}, {40, "85970"}, {std::ssize(sound) - 1, "85970"}, {50000, "85970"}};
    for (const auto& [offset, message] : cases) {
      SCOPED_TRACE(options + " at " + std::to_string(offset));
      flip_byte("b/x_00000002.zpaq", offset);
      const Outcome outcome = run_logged("consolidatebackup b/x.zpaq -to c/q.zpaq");
      EXPECT_THAT(outcome, ExitsWith(2));
      EXPECT_THAT(outcome.log, HasSubstr(message));
      EXPECT_EQ(shell("ls -A c").screen, "");
      write_file("b/x_00000002.zpaq", sound);
    }
  }
}

TEST_F(Backup, ConsolidationTurnsAnArchiveIntoABackup) {
  write_file("src/file", "content");
  ASSERT_THAT(run("a plain src"), ExitsWith(0));
  EXPECT_THAT(run("consolidatebackup plain -to y"), ExitsWith(0));
  EXPECT_EQ(read_file("y_00000001.zpaq"), read_file("plain.zpaq"));
  back_up(1, "", "y");
  expect_sound("y");
}

TEST_F(Backup, ConsolidationChecksBeforeItMovesAnything) {
  back_up(3, "-key k");
  back_up(2, "", "y");
  expect_outcomes(
      {{"", "consolidatebackup b/x", 2, "85837"},
       {"", "consolidatebackup b/none -to z", 2, "85881"},
       {"touch b/x.zpaq", "consolidatebackup b/x -to z", 2, "85871"},
       {"ln -s b c", "consolidatebackup b/x -to c/x -force -key k", 2, "29550"},
       {"", "consolidatebackup b/x -to b/x_00000002.zpaq -key k", 2, "29550"},
       {"", "consolidatebackup b/x -to src/../b/x -force -key k", 2, "29550"},
       {"", "consolidatebackup b/x -to b/x_00000004 -key k", 2, "29551"},
       {"$K a p src", "consolidatebackup p -to p -force", 2, "29550"},
       {"rm $(part 2)", "consolidatebackup b/x -to z -key k", 2, "38716"},
       {": >$(part 2)", "consolidatebackup b/x -to z -key k", 2, "84218"},
       {"rm $(part 3)", "consolidatebackup b/x -to z -key k", 2, "84221"},
       {"rm $list", "consolidatebackup b/x -to z -key k", 2, "84044"},
       {"", "consolidatebackup b/x -to y -force -key k", 2, "85968"},
       {"rm y_*2.zpaq", "consolidatebackup b/x -to y -key k", 2, "85968"},
       {"rm y_*2.zpaq; $K a p src", "consolidatebackup p -to y", 2, "85968"},
       {"rm y_*2.zpaq", "consolidatebackup b/x -to y -force -key wrong", 2, "password incorrect"},
       // A damaged source leaves the older output as it was.
       {"rm y_*2.zpaq; flip $(part 2) 50000", "consolidatebackup b/x -to y -force -key k", 2, "85970"},
       {"rm y_*2.zpaq; flip $(part 3) 0", "consolidatebackup b/x -to y -force -key k", 2, "85970"},
       {"rm y_*2.zpaq; flip $(part 1) 13", "consolidatebackup b/x -to y -force -key k", 2, "85970"},
       {"rm y_*2.zpaq; flip $(part 3) $(($(stat -c %s $(part 3)) - 2))", "consolidatebackup b/x -to y -force -key k", 2,
        "85970"},
       {"mv $(part 2) t; mv $(part 3) $(part 2); mv t $(part 3)", "consolidatebackup b/x -to z -key k", 2, "84218"},
       {"$K a p src; flip p.zpaq 50000", "consolidatebackup p -to c/q", 2, "85971"},
       {"rm y_*2.zpaq; $K a p src; flip p.zpaq 50000", "consolidatebackup p -to y -force", 2, "85971"},
       // The companions of the source, under any name, are refused as outputs.
       {"mkdir i; $K backup w src -index i; $K backup w src -index i", "consolidatebackup w -index i -to i/w", 2,
        "29550"},
       {"mkdir i; $K backup w src -index i", "consolidatebackup w -index i -to ./i/../i/w -force", 2, "29550"},
       {"mkdir i; $K backup w src -index i; $K backup w src -index i; flip w_00000002.zpaq 13",
        "consolidatebackup w -index i -to z", 2, "85970"},
       {"", "m 'b/x_????????.zpaq' b/x_00000000_backup.txt -force", 2, "29550"},
       {"", "m 'b/x_????????.zpaq' b/../b/x_00000000_backup.index", 2, "29550"},
       {"$K a 'mi_??.zpaq' src -index mi.zpaq", "x 'mi_??.zpaq' -repack mi.zpaq -force", 2, "29550"},
       {"$K a 'mi_??.zpaq' src -index mi.zpaq", "x 'mi_??.zpaq' -repack ./mi.zpaq", 2, "29550"},
       {"$K a mo.zpaq src -index moi.zpaq", "password mo moi -key2 k -force", 2, "29550"},
       // A single part stands for its backup; a hash list kept elsewhere is known by its first line.
       {"", "x b/x_00000001.zpaq -repack b/x_00000000_backup.index -force -key k", 2, "29550"},
       {"", "x b/x_00000001.zpaq -all -repack b/x_00000000_backup.txt -force -key k", 2, "29550"},
       {"mkdir i; $K backup w src -index i", "x 'w_????????.zpaq' -repack i/w_00000000_backup.txt -force", 2, "29550"},
       {"mkdir i; $K backup w src -index i; mv i/w_00000000_backup.txt i/list", "m 'w_????????.zpaq' i/list -force", 2,
        "29550"},
       {"mkdir i; $K backup w src -index i", "x w_00000001.zpaq -repack i/w_00000000_backup.txt -force", 2, "29550"},
       {"$K consolidatebackup b/x -to c/w -key k; mv c/w_00000000_backup.txt list", "m 'c/w_????????.zpaq' list -force",
        2, "29550"}},
      true);
}

// A part that another run published after the last look for one is never taken away: the later run refuses.
// A run that writes a backup holds its lock from its start to its end: every other such run on the same backup refuses
// at once, names the process, and changes nothing; the first then ends as it would alone.
TEST_F(Backup, ARunOnABackupThatAnotherWritesRefusesAtOnce) {
  back_up(2);
  ASSERT_THAT(run("consolidatebackup b/x -to c/o"), ExitsWith(0));
  back_up(1);
  const char* kSecondRuns = R"sh(
files() { find b c -type f | sort | xargs md5sum; }
files >before
for second in 'backup c/o src' 'backup c/o src -space' 'consolidatebackup b/x -to c/o -force'; do
  status=0
  $K $second >second || status=$?
  [ $status = 1 ] && grep -q "^Process $first (.*consolidatebackup b/x -to c/o -force) works on" second || {
    echo "$second: $status"; cat second; }
done
files | diff - before
kill -CONT $first
wait $first_tracer
echo $?
)sh";
  // At its first look at the output; with the older part aside and the new one not yet in its place; in its test.
  for (const char* moment : {"-P c/o_00000001.zpaq.publishing -e inject=newfstatat:signal=STOP:when=1",
                             "-P c/o_00000001.zpaq -e inject=linkat:signal=STOP:when=1",
                             "-P c/o_00000000_backup.txt -e inject=read:signal=STOP:when=1"}) {
    SCOPED_TRACE(moment);
    const Outcome outcome =
        script(start_stopped("first", moment, "$K consolidatebackup b/x -to c/o -force >/dev/null") + kSecondRuns);
    EXPECT_EQ(outcome.screen, "0\n") << outcome;
    expect_sound("c/o");
    EXPECT_EQ(shell("ls c").screen,
              "o_00000000_backup.index\no_00000000_backup.index.bak\no_00000000_backup.txt\no_00000000_backup.txt.bak\n"
              "o_00000001.zpaq\n");
    shell("rm c/*.bak");
  }
}

// Two first runs into a folder that does not exist yet meet at its lock as well: the second refuses, whatever it is.
TEST_F(Backup, TwoFirstRunsIntoANewFolderMeetAtItsLock) {
  back_up(2);
  const Outcome outcome = script(start_stopped("first", "-P n/o_00000001.zpaq.tmp -e inject=openat:signal=STOP:when=1",
                                               "$K consolidatebackup b/x -to n/o >/dev/null") +
                                 R"sh(
for second in 'consolidatebackup b/x -to n/o -force' 'consolidatebackup b/x -to ./n/o' 'backup n/o src'; do
  $K $second >second
  echo "$? $(grep -c "^Process $first (.*consolidatebackup b/x -to n/o) works on" second)"
done
ls n
kill -CONT $first
wait $first_tracer
echo $?
)sh");
  EXPECT_EQ(outcome.screen, "1 1\n1 1\n1 1\no_00000000.lock\no_00000001.zpaq.tmp\n0\n") << outcome;
  expect_sound("n/o");
  EXPECT_EQ(shell("ls n").screen, "o_00000000_backup.index\no_00000000_backup.txt\no_00000001.zpaq\n");
  // A backup makes no folder of its own, and leaves none that it made for its lock.
  EXPECT_THAT(run("backup nowhere/deeper/x src"), ExitsWith(2));
  EXPECT_THAT(shell("ls -d nowhere"), ExitsWith(2));
}

// Stopped before it publishes, a consolidation leaves the older backup; stopped after, before its test has passed, it
// says what has taken the older one's place.
TEST_F(Backup, AStoppedConsolidationSaysWhetherTheOlderBackupIsGone) {
  back_up(2);
  ASSERT_THAT(run("consolidatebackup b/x -to c/o"), ExitsWith(0));
  back_up(1);
  const std::string older = shell("md5sum c/*").screen;
  const char* kReplaced =
      "85996: <<c/o_00000001.zpaq>> holds the consolidation of <<b/x_????????.zpaq>> now, and the older part is gone; "
      "the run stopped before its test passed\n85998: Test the new backup with: kelvarium testbackup c/o.zpaq -verify "
      "-paranoid";
  for (const auto& [moment, is_replaced] :
       {std::pair{"-e inject=newfstatat:signal=TERM:when=1", false}, {"-e inject=unlink:signal=TERM", true}}) {
    SCOPED_TRACE(moment);
    ASSERT_THAT(shell("rm -f c/*.bak"), ExitsWith(0));
    const Outcome stopped = shell(std::string(kStrace) + "-P c/o_00000001.zpaq.publishing " + moment +
                                  " $K consolidatebackup b/x -to c/o -force -output ../log; cat ../log");
    EXPECT_THAT(stopped, ExitsWith(0));
    EXPECT_EQ(stopped.screen.find("85996") != std::string::npos, is_replaced) << stopped;
    if (is_replaced) {
      EXPECT_THAT(stopped.screen, HasSubstr(kReplaced));
      expect_sound("c/o");
    } else {
      EXPECT_EQ(shell("md5sum c/*").screen, older);
    }
  }
}

// Every run that fails leaves the older backup as it was; every run that succeeds replaces it with a sound one.
TEST_F(Backup, AConsolidationThatFailsLeavesTheOlderOutputAsItWas) {
  back_up(3);
  ASSERT_THAT(run("consolidatebackup b/x -to c/o"), ExitsWith(0));
  const std::string older = shell("md5sum c/*").screen, source = shell("md5sum b/*").screen;
  for (const char* signal : {"TERM", "KILL"}) {
    for (const char* moment : {"0.01", "0.05", "0.1", "0.2", "0.4"}) {
      SCOPED_TRACE(std::string(signal) + " after " + moment);
      shell(std::string(kSlowRuns) + "stop " + signal + " " + moment + " consolidatebackup b/x -to c/o -force");
      if (shell("md5sum c/o_*").screen == older) {
        EXPECT_THAT(run("testbackup c/o -verify"), ExitsWith(0));
      } else {
        expect_sound("c/o");
      }
      EXPECT_EQ(shell("md5sum b/*").screen, source);
      shell("rm -f c/*.tmp c/*.bak");
    }
  }

  // Killed at each step of its publication: whatever command comes next finishes it, or puts the older files back
  // when a new one is missing or a stranger's file stands in the way, and says so. Each file gets its new name as a
  // link, and then loses the old one: the first link is the record's, then each older file goes aside and its new one
  // takes its place; the last removals are those of the older part and of the record.
  struct Stop {
    const char* at;  // where strace kills it
    const char* change;
    const char* next;
    const char* message;
  };
  constexpr const char* kFinished = "had begun to publish <<c/o_00000001.zpaq>>: finished it";
  constexpr const char* kPutBack = "had begun to publish <<c/o_00000001.zpaq>>, and could not have finished";
  const char* const kOutput = "c/o_00000001.zpaq c/o_00000000_backup.index c/o_00000000_backup.txt";
  for (const Stop& stop :
       {Stop{"-e inject=linkat:when=1", "", "testbackup c/o -verify", ""},
        {"-P c/o_00000001.zpaq.publishing.tmp -e inject=unlink", "", "t c/o_00000001.zpaq", kFinished},
        {"-e inject=linkat:when=2", "", "t c/o_00000001.zpaq", kFinished},
        {"-P c/o_00000001.zpaq -e inject=unlink", "", "testbackup c/o -verify", kFinished},
        {"-e inject=linkat:when=3", "", "l 'c/o_????????.zpaq'", kFinished},
        {"-P c/o_00000001.zpaq.tmp -e inject=unlink", "", "testbackup c/o -verify", kFinished},
        {"-e inject=linkat:when=4", "", "x c/o_00000001.zpaq -to r", kFinished},
        {"-e inject=linkat:when=5", "", "consolidatebackup b/x -to c/o -force", kFinished},
        {"-e inject=linkat:when=6", "", "testbackup c/o", kFinished},
        {"-e inject=linkat:when=7", "", "backup c/o src", kFinished},
        {"-e inject=linkat:when=3", "", "m 'c/o_????????.zpaq' merged.zpaq", kFinished},
        {"-e inject=linkat:when=4", "", "crop c/o_00000001.zpaq", kFinished},
        {"-e inject=linkat:when=5", "", "password c/o_00000001.zpaq copy.zpaq -key2 k", kFinished},
        {"-e inject=linkat:when=6", "", "trim c/o_00000001.zpaq", kFinished},
        {"-e inject=linkat:when=7", "", "x c/o_00000001.zpaq -repack copy.zpaq -all", kFinished},
        {"-P c/o_00000001.zpaq.bak -e inject=unlink", "", "testbackup c/o -verify", kFinished},
        {"-P c/o_00000001.zpaq.publishing -e inject=unlink", "", "testbackup c/o -verify", kFinished},
        {"-P c/o_00000001.zpaq.publishing -e inject=unlink", "", "consolidatebackup b/x -to c/o -force", kFinished},
        {"-e inject=linkat:when=4", "rm c/o_00000000_backup.txt.tmp", "testbackup c/o -verify", kPutBack},
        {"-P c/o_00000000_backup.index -e inject=unlink", "rm c/o_00000000_backup.txt.tmp", "t c/o_00000001.zpaq",
         kPutBack},
        {"-e inject=linkat:when=5", "rm c/o_00000000_backup.index.tmp; echo mine >c/o_00000000_backup.index.tmp",
         "t c/o_00000001.zpaq", kPutBack},
        {"-e inject=linkat:when=6", "echo mine >c/o_00000000_backup.txt.bak", "consolidatebackup b/x -to c/o",
         kPutBack}}) {
    SCOPED_TRACE(std::string("killed at ") + stop.at + "; " + stop.change + "; " + stop.next);
    ASSERT_THAT(shell("rm -rf c r; $K consolidatebackup b/x -to c/o"), ExitsWith(0));
    const std::string before = shell(std::string("md5sum ") + kOutput).screen;
    EXPECT_EQ(shell(std::string("strace -f -qq -o /dev/null ") + stop.at +
                    ":signal=KILL $K consolidatebackup b/x -to c/o -force >/dev/null; echo $?; " + stop.change)
                  .screen,
              "137\n");
    const Outcome next = run(stop.next);
    EXPECT_THAT(next.screen, HasSubstr(stop.message));
    if (stop.message != kFinished) {
      EXPECT_EQ(shell(std::string("md5sum ") + kOutput).screen, before);
      // Of the pending and the older files, only a stranger's is left over.
      if (*stop.change != '\0') {
        EXPECT_EQ(shell("cat c/*.tmp c/*.bak 2>/dev/null").screen,
                  std::string_view(stop.change).find("mine") != std::string_view::npos ? "mine\n" : "");
      }
    }
    expect_sound("c/o");
    EXPECT_EQ(shell("md5sum b/*").screen, source);
    EXPECT_FALSE(exists("c/o_00000001.zpaq.publishing"));
  }
  ASSERT_THAT(shell("rm -rf c r; $K consolidatebackup b/x -to c/o"), ExitsWith(0));

  // A folder that appears at the name of the hash list once the run has written every new file, before its first
  // rename: the last file cannot take its place.
  const std::string part = read_file("c/o_00000001.zpaq"), index = read_file("c/o_00000000_backup.index");
  const Outcome blocked =
      shell(start_stopped("run", "-e trace=linkat -e inject=linkat:signal=STOP:when=1",
                          "$K consolidatebackup b/x -to c/o -force") +
            "rm c/o_00000000_backup.txt; mkdir c/o_00000000_backup.txt; kill -CONT $run; wait $run_tracer");
  EXPECT_THAT(blocked, ExitsWith(2));
  EXPECT_THAT(blocked.screen, HasSubstr("Cannot rename the hash list into place"));
  EXPECT_THAT(blocked.screen, HasSubstr("cannot replace c/o_00000000_backup.txt"));
  EXPECT_TRUE(read_file("c/o_00000001.zpaq") == part);
  EXPECT_TRUE(read_file("c/o_00000000_backup.index") == index);
  EXPECT_EQ(shell("ls c").screen, "o_00000000_backup.index\no_00000000_backup.txt\no_00000001.zpaq\n");

  // The same once the new part has its name, and someone else has created a file at the name it had: the new part
  // gives way all the same, and the older one takes its place again. Someone else's file at the part's name stays,
  // and so does the older part under the name that is said.
  struct Crowding {
    const char* change;
    const char* files;
    const char* strangers;  // the file that holds the stranger's bytes afterwards
    const char* message;
  };
  for (const Crowding& crowding :
       {Crowding{"(set -C; echo mine >c/o_00000001.zpaq.tmp)",
                 "o_00000000_backup.index\no_00000000_backup.txt\no_00000001.zpaq\no_00000001.zpaq.tmp\n",
                 "c/o_00000001.zpaq.tmp", ""},
        {"echo mine >u; mv u c/o_00000001.zpaq",
         "o_00000000_backup.index\no_00000000_backup.txt\no_00000001.zpaq\no_00000001.zpaq.bak\n", "c/o_00000001.zpaq",
         "<<c/o_00000001.zpaq>> stays as <<c/o_00000001.zpaq.bak>>"}}) {
    SCOPED_TRACE(crowding.change);
    ASSERT_THAT(shell("rm -rf c; $K consolidatebackup b/x -to c/o"), ExitsWith(0));
    const std::string older_index = read_file("c/o_00000000_backup.index");
    const Outcome crowded =
        shell(start_stopped("run", "-P c/o_00000001.zpaq.tmp -e trace=unlink -e inject=unlink:signal=STOP",
                            "$K consolidatebackup b/x -to c/o -force") +
              "ls c >at-stop; " + crowding.change +
              "; rm c/o_00000000_backup.txt; mkdir c/o_00000000_backup.txt; kill -CONT $run; wait $run_tracer");
    EXPECT_THAT(crowded, ExitsWith(2));
    EXPECT_THAT(crowded.screen, HasSubstr(crowding.message));
    EXPECT_THAT(read_file("at-stop"), testing::Not(HasSubstr("o_00000001.zpaq.tmp")));
    EXPECT_EQ(shell("ls c").screen, crowding.files);
    EXPECT_EQ(shell("grep -l mine c/*").screen, std::string(crowding.strangers) + "\n");
    EXPECT_TRUE(read_file(exists("c/o_00000001.zpaq.bak") ? "c/o_00000001.zpaq.bak" : "c/o_00000001.zpaq") == part);
    EXPECT_TRUE(read_file("c/o_00000000_backup.index") == older_index);
  }

  write_file("on-medium",
             "mount -t tmpfs -o size=400k none c || exit 99\n$K consolidatebackup b/x -to c/o\n"
             "s=$?; $K consolidatebackup b/x -to c/o -force; echo status=$s,$? $(ls c | wc -l)\n"
             "$K testbackup c/o -verify >/dev/null; echo test=$?");
  const Outcome full = shell("rm -rf c; mkdir c && unshare -rm bash on-medium");
  if (full.status == 99) GTEST_SKIP() << "no private file system can be mounted here";
  EXPECT_THAT(full.screen, HasSubstr("status=0,2 3\ntest=0")) << full;
}

}  // namespace
