// trim, crop, password and m.

#include <fcntl.h>

#include "foundation/file.h"
#include "foundation/numbers.h"
#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::HasSubstr;

class Maintenance : public Sandbox {
 protected:
  // Adds three versions, and keeps the archive as it was after each in v1, v2 and v3.
  void add_versions(const std::string& archive, const std::string& options = "") const {
    for (int version = 1; version <= 3; ++version) {
      const std::string number = std::to_string(version);
      write_file("src/" + number, random_content(50000, version));
      ASSERT_THAT(shell("$K a '" + archive + "' src " + options + " && cat " + archive + " >v" + number), ExitsWith(0));
    }
  }

  static bool same(const std::string& a, const std::string& b) { return exists(a) && read_file(a) == read_file(b); }

  // The offset of a byte inside the first block of that kind ('c', 'd', 'h' or 'i') of a version of the archive.
  int64_t offset_in(char kind, int version = 3, const std::string& archive = "d.zpaq") const {
    const std::string script = "$K dump " + archive + " | awk '/^Block/ { gsub(/[.]/, \"\", $4); at = $4 } " +
                               "/jDC[0-9]+" + kind + "/ && ++seen == " + std::to_string(version) + " { print at + " +
                               (kind == 'd' ? "1000" : "40") + "; exit }'";
    return std::stoll(shell(script).screen);
  }

  // Five versions in d.zpaq, each with a file that takes a block of its own and a small one; the fourth deletes one.
  void add_five_versions() const {
    for (int version = 1; version <= 5; ++version) {
      const std::string number = std::to_string(version);
      write_file("src/r" + number, random_content(50000, version));
      write_file("src/t" + number, number);
      if (version == 4) shell("rm src/t3");
      ASSERT_THAT(run("a d.zpaq src"), ExitsWith(0));
    }
  }
};

using Trim = Maintenance;
using Crop = Maintenance;
using Password = Maintenance;
using Merge = Maintenance;

TEST_F(Trim, CutsAnUnfinishedVersionOnlyWhenAsked) {
  for (const std::string key : {"", " -key k"}) {
    add_versions("a.zpaq", key);
    write_file("a.zpaq", read_file("v3").substr(0, read_file("v2").size() + 20000));
    write_file("torn", read_file("a.zpaq"));

    EXPECT_THAT(run("trim a" + key), ExitsWith(1));
    EXPECT_THAT(run("trim a -kill -key wrong"), ExitsWith(2));
    EXPECT_THAT(run("trim a -to copy -verify" + key), ExitsWith(0));
    EXPECT_TRUE(same("copy.zpaq", "v2"));
    EXPECT_THAT(run("trim a -to copy" + key), ExitsWith(0));
    EXPECT_TRUE(same("copy_00001.zpaq", "v2"));
    EXPECT_TRUE(same("a.zpaq", "torn"));

    EXPECT_THAT(run("trim a -kill -until 1" + key), ExitsWith(0));
    EXPECT_TRUE(same("a.zpaq", "v2"));
    const Outcome untorn = run_logged("trim a -kill" + key);
    EXPECT_THAT(untorn, ExitsWith(0));
    EXPECT_THAT(untorn.log, HasSubstr("33779: Nothing to trim"));
    shell("rm -r src *.zpaq");
  }
}

TEST_F(Crop, KeepsExactlyTheChosenVersions) {
  for (const std::string key : {"", " -key k"}) {
    add_versions("a.zpaq", key);
    EXPECT_THAT(run("crop a -until 2 -to z" + key), ExitsWith(0));
    EXPECT_FALSE(exists("z.zpaq"));
    EXPECT_THAT(run("crop a -until 2 -kill -to z -verify" + key), ExitsWith(0));
    EXPECT_TRUE(same("z.zpaq", "v2"));
    EXPECT_THAT(run("crop a -maxsize 1000 -kill -to head" + key), ExitsWith(0));
    EXPECT_EQ(read_file("head.zpaq").size(), key.empty() ? 1000 : 1032);

    EXPECT_THAT(shell("echo no | $K crop a -until 1 -kill -force" + key), ExitsWith(1));
    EXPECT_TRUE(same("a.zpaq", "v3"));
    EXPECT_THAT(shell("echo cropplease | $K crop a -until 1 -kill -force" + key), ExitsWith(0));
    EXPECT_TRUE(same("a.zpaq", "v1"));
    shell("rm -r src *.zpaq");
  }
}

TEST_F(Crop, TakesADateForTheLastVersionToKeep) {
  add_versions("a.zpaq");
  const std::string second = shell("$K i a.zpaq | awk '/^V00000002/ { print $2, $3 }'").screen;
  ASSERT_FALSE(second.empty());
  EXPECT_THAT(run("crop a -kill -to z -until '" + second.substr(0, second.size() - 1) + "'"), ExitsWith(0));
  EXPECT_TRUE(same("z.zpaq", "v2"));
}

// The next add would take the versions back from the parts, so only a copy of an index is cropped.
TEST_F(Crop, LeavesAnIndexAsItIs) {
  add_versions("p??.zpaq", "-index i.zpaq");
  const std::string before = shell("md5sum *").screen;
  const Outcome outcome = shell("echo cropplease | $K crop i.zpaq -until 1 -kill -force");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("index of a multipart archive"));
  EXPECT_EQ(shell("md5sum *").screen, before);
}

TEST_F(Crop, CountsTheSaltWhenThePasswordIsTyped) {
  add_versions("a.zpaq", "-key k");
  EXPECT_THAT(shell("echo k | $K crop a -until 2 -kill -to z"), ExitsWith(0));
  EXPECT_TRUE(same("z.zpaq", "v2"));
}

TEST_F(Maintenance, RefusalsLeaveEverythingAsItWas) {
  add_versions("a.zpaq");
  write_file("a.zpaq", read_file("v3") + "tail");
  write_file("old.zpaq", "old");
  ASSERT_THAT(shell("ln a.zpaq hard.zpaq; ln -s a.zpaq soft.zpaq; $K a 'p??.zpaq' src >/dev/null"), ExitsWith(0));
  const std::string before = shell("md5sum *").screen;

  const std::pair<const char*, const char*> cases[] = {
      {"trim a b -kill", "33679"},
      {"trim a -to b c", "33856"},
      {"trim 'a?' -kill", "34084"},
      {"trim missing -kill", "33763"},
      {"trim a -kill -index i", "33709"},
      {"trim a -to src/", "33962"},
      {"crop 'a?' -kill -to z", "95396"},
      {"crop missing", "not found"},
      {"crop a -kill", "95346"},
      {"crop a -until 9 -kill -to z", "95434"},
      {"crop a -until 0 -kill -to z", "95381"},
      {"crop a -until 2 -maxsize 1000 -kill -to z", "95347"},
      {"crop a -maxsize 9M -kill -to z", "95449"},
      {"crop a -kill -to src/", "95394"},
      {"password a", "32447"},
      {"password 'a?' z -key2 k", "32528"},
      {"password a old -key2 k", "32507"},
      {"password a a -key2 k -force", "29550"},
      {"password soft a -key2 k -force", "29550"},
      {"password a old -key wrong -key2 k -force", "password incorrect"},
      {"password missing old -key2 k -force", "missing.zpaq"},
      {"password a old -force", "45181"},
      {"password a old -force <<<-minus", "45184"},
      {"m a hard.zpaq -force", "29550"},
      {"m missing z", "29515"},
      // However the output spells the source, or the part that would follow it.
      {"m a.zpaq src/../a.zpaq -force", "29550"},
      {"m 'p??.zpaq' ./p01.zpaq -force", "29550"},
      {"m 'p??.zpaq' p02.zpaq", "29551"},
      {"m 'p??.zpaq' src/../p09.zpaq", "29551"},
      {"crop a -kill -to a", "29550"},
      {"crop a -kill -to src/../soft", "29550"},
      {"crop a -kill -to ./hard.zpaq", "29550"},
      {"trim a -to a", "29550"},
      {"trim a -to soft.zpaq", "29550"},
      {"trim a -to src/../hard", "29550"},
      {"password a src/../a -key2 k -force", "29550"},
      {"password a hard -key2 k -force", "29550"},
      {"x a -repack a -force", "29550"},
      {"x a.zpaq -repack ./soft -force", "29550"},
      {"x a.zpaq -repack src/../hard.zpaq -force", "29550"},
      {"x a.zpaq -all -repack src/../a -force", "29550"},
      {"x a.zpaq -index soft.zpaq -force", "29550"},
      {"x 'p??.zpaq' -repack p01 -force", "29550"},
      {"x 'p??.zpaq' -repack p02", "29551"},
      {"x 'p??.zpaq' -repack src/../p03.zpaq", "29551"},
  };
  for (const auto& [arguments, message] : cases) {
    const Outcome outcome = run_logged(arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.log, HasSubstr(message)) << arguments;
    EXPECT_EQ(shell("md5sum *").screen, before) << arguments;
  }
}

TEST_F(Maintenance, DamageInTheSourceNeverPassesForAWholeCopy) {
  add_five_versions();
  write_file("sound", read_file("d.zpaq"));
  // Each command, and how to test what it wrote. torn is d cut short in its last version.
  const std::pair<const char*, const char*> commands[] = {
      {"crop d -kill -to o", ""},          {"trim d -to o", ""},    {"trim torn -to o", ""},
      {"password d o -key2 k", " -key k"}, {"m d.zpaq o.zpaq", ""}, {"x d.zpaq -repack o.zpaq", ""},
  };
  for (const char kind : {'c', 'h', 'i', 'd'}) {
    write_file("d.zpaq", read_file("sound"));
    flip_byte("d.zpaq", offset_in(kind));
    const std::string damaged = read_file("d.zpaq");
    write_file("torn.zpaq", damaged.substr(0, damaged.size() - 20000));
    for (const auto& [command, key] : commands) {
      SCOPED_TRACE(std::string(1, kind) + " block; " + command);
      const Outcome outcome = run(command);
      // m reads no block, and a d block is read by repack and password alone.
      const bool reads_damage = kind == 'd' ? command[0] == 'x' || command[0] == 'p' : command[0] != 'm';
      if (reads_damage) {
        EXPECT_TRUE(outcome.status == 1 || outcome.status == 2) << outcome;
      }
      if (exists("o.zpaq")) {
        EXPECT_THAT(run(std::string("t o.zpaq -all") + key), testing::Not(ExitsWith(0)));
      }
      EXPECT_FALSE(kind == 'd' && command[0] == 'x' && exists("o.zpaq"));
      EXPECT_EQ(shell("ls *.tmp").screen, "");
      EXPECT_TRUE(read_file("d.zpaq") == damaged);
      shell("rm -f o.zpaq");
    }
  }
}

// Whatever block is damaged, a copy either holds the versions it keeps as the source has them, or is not written.
TEST_F(Maintenance, ACopyOfADamagedArchiveHoldsItsVersionsWholeOrIsNotWritten) {
  add_five_versions();
  write_file("sound.zpaq", read_file("d.zpaq"));
  // Each command and the number of versions that it keeps. torn is d cut short in its last version.
  const std::pair<const char*, int> commands[] = {
      {"x d.zpaq -all -repack o.zpaq", 5}, {"crop d -kill -to o", 5}, {"crop d -until 4 -kill -to o", 4},
      {"crop d -until 2 -kill -to o", 2},  {"trim torn -to o", 4},
  };
  for (const int version : {3, 5}) {
    for (const char kind : {'c', 'h', 'i', 'd'}) {
      write_file("d.zpaq", read_file("sound.zpaq"));
      flip_byte("d.zpaq", offset_in(kind, version));
      const std::string damaged = read_file("d.zpaq");
      write_file("torn.zpaq", damaged.substr(0, damaged.size() - 20000));
      for (const auto& [command, kept] : commands) {
        SCOPED_TRACE(std::string(1, kind) + " block of version " + std::to_string(version) + "; " + command);
        const Outcome outcome = run(command);
        const bool damage_is_kept = version <= kept;
        if (damage_is_kept) {
          EXPECT_TRUE(outcome.status == 1 || outcome.status == 2) << outcome;
          EXPECT_FALSE(exists("o.zpaq"));
        }
        if (exists("o.zpaq")) {
          EXPECT_THAT(run("t o.zpaq -all"), ExitsWith(0));
          EXPECT_THAT(shell("$K i o.zpaq | grep -c ^V0").screen, std::to_string(kept) + "\n");
          EXPECT_THAT(shell("head -c $(stat -c %s o.zpaq) sound.zpaq | cmp - o.zpaq"), ExitsWith(0));
        }
        EXPECT_EQ(shell("ls *.tmp").screen, "");
        shell("rm -f o.zpaq");
      }
    }
  }
  // Neither copies a multipart archive.
  ASSERT_THAT(shell("cp d.zpaq m01.zpaq"), ExitsWith(0));
  for (const char* command : {"x 'm??.zpaq' -all -repack o.zpaq", "crop 'm??.zpaq' -kill -to o"}) {
    EXPECT_THAT(run(command), ExitsWith(2)) << command;
    EXPECT_FALSE(exists("o.zpaq"));
  }
}

// Under -force too, a run that does not end 0 leaves the older output as it was. Over damage, only a run that never
// reads the damaged block may end 0.
TEST_F(Maintenance, ACopyThatFailsOverDamageLeavesTheOlderOutputAsItWas) {
  add_five_versions();
  write_file("sound.zpaq", read_file("d.zpaq"));
  // Each command, and whether it reads the d blocks that it copies.
  const std::pair<const char*, bool> commands[] = {
      {"password d o -key2 k -force", true},
      {"x d.zpaq -index o.zpaq -force", false},
      {"x d.zpaq -repack o.zpaq -force", true},
      {"x d.zpaq -all -repack o.zpaq -force", true},
  };
  for (const int version : {3, 5}) {
    for (const char kind : {'c', 'h', 'i', 'd'}) {
      write_file("d.zpaq", read_file("sound.zpaq"));
      flip_byte("d.zpaq", offset_in(kind, version));
      for (const auto& [command, reads_data] : commands) {
        SCOPED_TRACE(std::string(1, kind) + " block of version " + std::to_string(version) + "; " + command);
        write_file("o.zpaq", "older");
        const Outcome outcome = run(command);
        if (outcome.status == 0) {
          EXPECT_TRUE(kind == 'd' && !reads_data) << outcome;
        } else {
          EXPECT_EQ(read_file("o.zpaq"), "older");
        }
        EXPECT_EQ(shell("ls *.tmp").screen, "");
      }
    }
  }
}

// An index file holds the journal of a multipart archive, and none of its blocks: it is no damaged archive.
TEST_F(Maintenance, AnIndexFileIsCopiedThoughItHoldsNoBlocks) {
  add_versions("p??.zpaq", "-index i.zpaq");
  const std::pair<const char*, const char*> commands[] = {
      {"password i o -key2 k", "l o.zpaq -key k"},
      {"x i.zpaq -all -repack o.zpaq", "l o.zpaq"},
      {"crop i -kill -to o", "l o.zpaq"},
      {"crop i -until 2 -kill -to o", "l o.zpaq"},
  };
  for (const auto& [command, test] : commands) {
    EXPECT_THAT(run(command), ExitsWith(0)) << command;
    EXPECT_THAT(run(test), ExitsWith(0)) << command;
    shell("rm -f o.zpaq");
  }
}

// Each command that derives an archive, the first file that it writes, and how to test that.
struct Derivation {
  const char* arguments;
  const char* output;
  const char* test;
};
constexpr Derivation kDerivations[] = {
    {"m 'p??.zpaq' o.zpaq", "o.zpaq", "t o.zpaq"},
    {"crop a -kill -to o -buffer 65536", "o.zpaq", "t o.zpaq"},  // the copy takes many steps
    {"trim torn -to o -buffer 65536", "o.zpaq", "t o.zpaq"},
    {"password a o -key2 k", "o.zpaq", "t o.zpaq -key k"},
    {"x a.zpaq -repack o.zpaq", "o.zpaq", "t o.zpaq"},
    {"x a.zpaq -all -repack o.zpaq", "o.zpaq", "t o.zpaq"},
    {"consolidatebackup b/x -to o", "o_00000001.zpaq", "testbackup o -verify -paranoid"},
};

class Derived : public Maintenance {
 protected:
  Derived() {
    write_file("src/big", random_content(2 << 20));
    EXPECT_THAT(shell("mkdir b && $K a a.zpaq src && $K a 'p??.zpaq' src && $K backup b/x src"), ExitsWith(0));
    write_file("src/more", random_content(200000, 2));
    EXPECT_THAT(shell("$K a 'p??.zpaq' src && $K a 'p??.zpaq' src && $K backup b/x src"), ExitsWith(0));
    write_file("torn.zpaq", read_file("a.zpaq") + random_content(100000, 3));
    sources_ = fingerprint();
  }

  std::string fingerprint() const { return shell("md5sum a.zpaq p??.zpaq torn.zpaq b/*").screen; }

  // The output is absent, or complete and sound; the sources are as they were.
  void expect_no_partial_output(const Derivation& derivation) const {
    if (exists(derivation.output)) {
      EXPECT_THAT(run(derivation.test), ExitsWith(0));
    }
    // The index and the hash list of a consolidated backup come with its part.
    EXPECT_EQ(exists("o_00000000_backup.index"), exists("o_00000001.zpaq"));
    EXPECT_EQ(exists("o_00000000_backup.txt"), exists("o_00000001.zpaq"));
    EXPECT_EQ(fingerprint(), sources_);
  }

  // At five moments; only a kill leaves the pending files behind.
  void expect_stops_leave_no_partial_output(const std::string& signal) const {
    for (const Derivation& derivation : kDerivations) {
      for (const char* moment : {"0.02", "0.08", "0.2", "0.4", "0.7"}) {
        SCOPED_TRACE(std::string(derivation.arguments) + " after " + moment + " s by " + signal);
        shell(std::string(kSlowRuns) + "stop " + signal + " " + moment + " " + derivation.arguments + " >/dev/null");
        expect_no_partial_output(derivation);
        if (signal == "TERM") {
          EXPECT_EQ(shell("ls *.tmp").screen, "");
        }
        shell("rm -f o.zpaq o_0* *.tmp");
      }
    }
  }

  std::string sources_;
};

TEST_F(Derived, TerminatedLeavesItsOutputWholeOrAbsent) { expect_stops_leave_no_partial_output("TERM"); }

TEST_F(Derived, KilledLeavesItsOutputWholeOrAbsent) { expect_stops_leave_no_partial_output("KILL"); }

// Each command that derives an archive, and the pending name of the first file that it writes.
constexpr std::pair<const char*, const char*> kPendingNames[] = {
    {"m 'p??.zpaq' o.zpaq", "o.zpaq.tmp"},
    {"crop a -kill -to o -buffer 65536", "o.zpaq.tmp"},
    {"trim torn -to o -buffer 65536", "o.zpaq.tmp"},
    {"password a o -key2 k", "o.zpaq.tmp"},
    {"x a.zpaq -repack o.zpaq", "o.zpaq.tmp"},
    {"x a.zpaq -all -repack o.zpaq", "o.zpaq.tmp"},
    {"consolidatebackup b/x -to o", "o_00000001.zpaq.tmp"},
};

TEST_F(Derived, NeverTouchesAFileThatSomeoneElseCreatesAtItsPendingName) {
  for (const auto& [arguments, pending] : kPendingNames) {
    // Before the start, then while it runs: at its start, in the key derivation, during the copy, and near its end.
    for (const std::string moment : {"before", "0", "0.03", "0.1", "0.3", "0.6"}) {
      SCOPED_TRACE(std::string(arguments) + " after " + moment + " s");
      const std::string name = pending;
      const std::string create = "(set -C; echo notes >" + name + ") 2>/dev/null";
      shell(std::string(kSlowRuns) + (moment == "before" ? create + "; slow " + arguments + " >/dev/null"
                                                         : "slow " + std::string(arguments) + " >/dev/null & sleep " +
                                                               moment + "; " + create + "; wait"));
      if (exists(name)) {
        EXPECT_EQ(read_file(name), "notes\n");
      }
      expect_no_partial_output({arguments, name.substr(0, name.size() - 4).c_str(), ""});
      shell("rm -f o.zpaq o_0* *.tmp");
    }
  }
}

// Someone else's file that takes the place of the pending one once the run has created it is neither written to nor
// published: the run writes only through the file that it created, and refuses to publish another.
// The calls on the file under each of its spellings.
std::string on(const std::string& name) { return "-P " + name + " -P ./" + name + " -P $PWD/" + name; }

// Sets $last to the number of the last look at the pending file before it gets its name, in a run like the one to
// stop: before a rename, or before the link through its descriptor, which one more look at it follows.
std::string count_looks(const std::string& name, const std::string& command) {
  return std::string(kStrace) + on(name) + " -e trace=newfstatat,rename,renameat2,unlink " + command +
         " >/dev/null; last=$(awk '/rename/ { print n; exit } /unlink/ { print n - 1; exit } /newfstatat/ { ++n }' "
         "trace); rm -f o.zpaq o_0*\n[ \"$last\" -gt 0 ] || exit 99\n";
}

TEST_F(Derived, NeverWritesOrPublishesAFilePutInPlaceOfItsPendingOne) {
  for (const auto& [arguments, pending] : kPendingNames) {
    const std::string name = pending, command = std::string("$K ") + arguments;
    // Once it is created, and between the last look at it and its rename.
    for (const bool at_rename : {false, true}) {
      SCOPED_TRACE(std::string(arguments) + (at_rename ? " at its rename" : " once created"));
      const std::string stop =
          at_rename ? count_looks(name, command) +
                          start_stopped("run", on(name) + " -e inject=newfstatat:signal=STOP:when=$last", command)
                    : start_stopped("run", on(name) + " -e inject=flock:signal=STOP:when=1", command);
      const Outcome outcome = shell(stop + "echo notes >u; mv -f u " + name + "; kill -CONT $run; wait $run_tracer");
      EXPECT_THAT(outcome, ExitsWith(2));
      EXPECT_THAT(outcome.screen, HasSubstr("is no longer the file that this"));
      EXPECT_EQ(read_file(name), "notes\n");
      EXPECT_FALSE(exists(name.substr(0, name.size() - 4)));
      expect_no_partial_output({arguments, name.substr(0, name.size() - 4).c_str(), ""});
      shell("rm -f o.zpaq o_0* *.tmp");
    }
  }
  // Nor does it take the place of the older file that it was to replace.
  write_file("o.zpaq", "older");
  const std::string command = "$K m 'p??.zpaq' o.zpaq -force";
  const Outcome outcome = shell(
      count_looks("o.zpaq.tmp", command) + "echo older >o.zpaq\n" +
      start_stopped("run", on("o.zpaq.tmp") + " -e inject=newfstatat:signal=STOP:when=$last", command + " >/dev/null") +
      "echo notes >u; mv -f u o.zpaq.tmp; kill -CONT $run; wait $run_tracer");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_EQ(read_file("o.zpaq.tmp"), "notes\n");
  EXPECT_EQ(read_file("o.zpaq"), "older\n");
}

// What someone else changes in the pending file through its name while the run writes it is never published: a copy
// vouches only for what it has read back.
TEST_F(Derived, NeverPublishesACopyChangedUnderIt) {
  for (const auto& [arguments, pending] : kPendingNames) {
    SCOPED_TRACE(arguments);
    const std::string name = pending;
    const Outcome outcome = shell(start_stopped("run", on(name) + " -e trace=write -e inject=write:signal=STOP:when=3",
                                                std::string("$K ") + arguments + " >/dev/null") +
                                  "printf XXXXXXXX | dd of=" + name +
                                  " bs=1 seek=1000 conv=notrunc status=none; kill -CONT $run; " + "wait $run_tracer");
    EXPECT_THAT(outcome, ExitsWith(2));
    expect_no_partial_output({arguments, name.substr(0, name.size() - 4).c_str(), ""});
    EXPECT_FALSE(exists(name.substr(0, name.size() - 4)));
    shell("rm -f o.zpaq o_0* *.tmp");
  }
}

TEST_F(Derived, OfTwoRunsToOneOutputOneWritesItAndTheOtherRefuses) {
  for (const Derivation& derivation : kDerivations) {
    for (int pair = 0; pair < 5; ++pair) {
      SCOPED_TRACE(derivation.arguments);
      const Outcome outcome = shell(std::string("$K ") + derivation.arguments + " >one & $K " + derivation.arguments +
                                    " >two; second=$?; wait $!; echo $? $second");
      EXPECT_THAT(outcome.screen, testing::MatchesRegex("[0-2] [0-2]\n")) << outcome;
      EXPECT_NE(outcome.screen, "2 2\n") << outcome;
      EXPECT_THAT(run(derivation.test), ExitsWith(0));
      EXPECT_EQ(shell("ls *.tmp").screen, "");
      EXPECT_EQ(fingerprint(), sources_);
      shell("rm -f o.zpaq o_0* *.tmp one two");
    }
  }
}

TEST_F(Derived, NamesWhatAStoppedRunLeftAtItsPendingName) {
  shell(std::string(kStrace) + "-e trace=fsync -e inject=fsync:signal=KILL:when=1 $K password a o -key2 k >/dev/null");
  ASSERT_TRUE(exists("o.zpaq.tmp"));
  ASSERT_FALSE(exists("o.zpaq"));
  const std::string leftover = read_file("o.zpaq.tmp");
  const Outcome outcome = run_logged("password a o -key2 k");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.log, HasSubstr("54768: <<o.zpaq.tmp>>"));
  EXPECT_TRUE(read_file("o.zpaq.tmp") == leftover);
  EXPECT_THAT(run("t o.zpaq -key k"), ExitsWith(0));
  // A file that a live run holds is no leftover.
  shell("rm o.zpaq");
  const File held = File::open("o.zpaq.tmp", O_RDONLY);
  ASSERT_TRUE(held.try_lock());
  EXPECT_THAT(run_logged("password a o -key2 k").log, testing::Not(HasSubstr("54768")));
}

TEST_F(Derived, AFullDiskLeavesNoOutput) {
  for (const Derivation& derivation : kDerivations) {
    SCOPED_TRACE(derivation.arguments);
    std::string arguments = derivation.arguments;
    arguments.replace(arguments.find(" o"), 2, " m/o");
    write_file("on-medium", "mount -t tmpfs -o size=300k none m || exit 99\n$K " + arguments + " -space\n" +
                                "echo status=$? files=$(ls -A m | wc -l)");
    const Outcome outcome = shell("mkdir -p m && unshare -rm bash on-medium");
    if (outcome.status == 99) GTEST_SKIP() << "no private file system can be mounted here";
    EXPECT_THAT(outcome.screen, HasSubstr("status=2 files=0")) << outcome;
    // The failed write says what failed, and the run needs no word on bytes that were expected.
    EXPECT_THAT(outcome.screen, testing::Not(HasSubstr("STRANGE"))) << outcome;
    EXPECT_EQ(fingerprint(), sources_);
  }
}

TEST_F(Maintenance, NeverCutsAnArchiveThatIsBeingWritten) {
  add_versions("a.zpaq");
  write_file("a.zpaq", read_file("v3") + "tail");
  const File writer = File::open_read("a.zpaq");
  ASSERT_TRUE(writer.try_lock());
  EXPECT_THAT(run("trim a -kill"), ExitsWith(2));
  EXPECT_THAT(shell("echo cropplease | $K crop a -until 1 -kill -force"), ExitsWith(2));
  EXPECT_EQ(read_file("a.zpaq").size(), read_file("v3").size() + 4);
}

TEST_F(Maintenance, NeverCutsOffVersionsThatDamageHides) {
  ASSERT_THAT(shell("for v in 1 2 3; do echo $v >file$v; $K a a.zpaq file$v; cp a.zpaq v$v; done"), ExitsWith(0));
  // In the length of the second c block's content, which then seems to take in all the rest. The reader finds the
  // blocks behind it again, so versions 2 and 3 are there to keep.
  flip_byte("a.zpaq", std::ssize(read_file("v1")) + 66);
  write_file("damaged", read_file("a.zpaq"));

  EXPECT_THAT(run("trim a -kill"), ExitsWith(1));
  EXPECT_THAT(shell("echo cropplease | $K crop a -kill -force"), ExitsWith(2));
  EXPECT_THAT(run("trim a -to copy"), ExitsWith(1));
  EXPECT_FALSE(exists("copy.zpaq"));
  EXPECT_TRUE(same("a.zpaq", "damaged"));
}

TEST_F(Trim, SparesTheFirstChunkOfASoundArchive) {
  write_file("src/big", random_content(300000));
  ASSERT_THAT(run("a 'c??.zpaq' src -chunk 100k"), ExitsWith(0));
  EXPECT_THAT(run("trim c01.zpaq -kill"), ExitsWith(2));
  // A later chunk begins inside the journal: no password is asked for, and no copy is written.
  for (const char* arguments : {"trim c02.zpaq -kill", "trim c03.zpaq -to copy"}) {
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr("is a later part of a multipart archive")) << arguments;
  }
  EXPECT_FALSE(exists("copy.zpaq"));
  EXPECT_THAT(run("t 'c??.zpaq'"), ExitsWith(0));
}

TEST_F(Password, AddsChangesAndRemovesEncryption) {
  add_versions("a.zpaq");
  ASSERT_THAT(run("password a e -key2 k"), ExitsWith(0));
  EXPECT_THAT(shell(R"sh(
    hex() { od -An -v -tx1 | tr -d ' \n'; }
    salt=$(head -c 32 e.zpaq | hex)
    key=$(openssl kdf -binary -keylen 32 -kdfopt hexpass:$(printf k | openssl sha256 -binary | hex) \
      -kdfopt hexsalt:$salt -kdfopt n:16384 -kdfopt r:8 -kdfopt p:1 SCRYPT | hex)
    tail -c +33 e.zpaq | openssl enc -d -aes-256-ctr -K $key -iv ${salt:0:16}0000000000000002 | cmp - a.zpaq)sh"),
              ExitsWith(0));

  write_file("dot.zpaq", "old");
  EXPECT_THAT(run("password e dot -key k -key2 . -force"), ExitsWith(0));
  EXPECT_THAT(shell("echo typed | $K password dot typed -key ."), ExitsWith(0));
  for (const std::string answer : {".", ""}) {
    EXPECT_THAT(shell("echo " + answer + " | $K password typed plain -key typed -force"), ExitsWith(0));
    EXPECT_TRUE(same("plain.zpaq", "a.zpaq"));
  }
}

TEST_F(Password, DamageInTheCopyIsAnError) {
  add_versions("a.zpaq");
  flip_byte("a.zpaq", -30);
  EXPECT_THAT(run("password a e -key2 k"), ExitsWith(2));
}

TEST_F(Merge, ConcatenatesTheParts) {
  add_versions("p??.zpaq");
  EXPECT_THAT(run("m 'p??.zpaq' all.zpaq -verify"), ExitsWith(0));
  EXPECT_TRUE(same("all.zpaq", "v3"));

  // Refusals are errors.
  EXPECT_THAT(run("m p01.zpaq all.zpaq"), ExitsWith(2));
  EXPECT_THAT(run("m 'p??.zpaq'"), ExitsWith(2));
  EXPECT_TRUE(same("all.zpaq", "v3"));
  EXPECT_THAT(run("m p01.zpaq all.zpaq -force"), ExitsWith(0));
  EXPECT_TRUE(same("all.zpaq", "v1"));

  EXPECT_THAT(run("m 'p??.zpaq' ./p01.zpaq -force"), ExitsWith(2));
  EXPECT_TRUE(same("p01.zpaq", "v1"));
  EXPECT_THAT(run("m 'p??.zpaq' /dev/full -force -space"), ExitsWith(2));

  const Outcome with_hole = shell("rm p02.zpaq; $K m 'p??.zpaq' short.zpaq");
  EXPECT_THAT(with_hole, ExitsWith(2));
  EXPECT_THAT(with_hole.screen, HasSubstr("HOLE DETECTED! <<p02.zpaq>>"));
  EXPECT_FALSE(exists("short.zpaq"));
}

TEST_F(Merge, PublishesNoCopyOfADamagedArchive) {
  for (const std::string index : {"", " -index i.zpaq"}) {
    add_versions("p??.zpaq", index);
    for (const std::string part : {"p01.zpaq", "p02.zpaq", "p03.zpaq"}) {
      const std::string sound = read_file(part);
      for (const char kind : {'c', 'd', 'h', 'i'}) {
        flip_byte(part, offset_in(kind, 1, part));
        const Outcome merged = run("m 'p??.zpaq' all.zpaq");
        EXPECT_THAT(merged, ExitsWith(2)) << index << part << kind;
        EXPECT_THAT(merged.screen, HasSubstr("no output written")) << index << part << kind;
        EXPECT_EQ(shell("ls | grep -c all").screen, "0\n") << index << part << kind;
        write_file(part, sound);
      }
    }
    EXPECT_THAT(run("m 'p??.zpaq' all.zpaq"), ExitsWith(0));
    EXPECT_TRUE(same("all.zpaq", "v3"));

    // Of several damaged blocks, checked at once, the first is named.
    const int64_t second = std::ssize(read_file("p01.zpaq")) + offset_in('d', 1, "p02.zpaq") - 1000;
    flip_byte("p03.zpaq", offset_in('d', 1, "p03.zpaq"));
    flip_byte("p02.zpaq", offset_in('d', 1, "p02.zpaq"));
    const Outcome merged = run("m 'p??.zpaq' again.zpaq -threads 4");
    EXPECT_THAT(merged, ExitsWith(2));
    EXPECT_THAT(merged.screen, HasSubstr("The block at offset " + format_thousands(second) + " is damaged"));
    EXPECT_FALSE(exists("again.zpaq"));
    shell("rm -r src v? *.zpaq");
  }
}

}  // namespace
