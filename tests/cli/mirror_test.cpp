#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// A master m with a sub-folder.
class MasterFolder : public Sandbox {
 protected:
  MasterFolder() {
    write_file("m/a", "alpha");
    write_file("m/sub/b", "beta");
  }

  // Names, types, modes, dates and contents.
  std::string state_of(const std::string& path) const {
    return shell("cd " + path + " && find . -printf '%p %y %m %Ts\\n' -type f -exec cksum {} + | sort").screen;
  }
  void prepare(const std::string& script) const { ASSERT_THAT(shell("set -e\n" + script), ExitsWith(0)); }
};

using Mirror = MasterFolder;

TEST_F(Mirror, MakesEachSlaveLikeTheMasterAndThenWritesNothing) {
  write_file("m/large", random_content(5000));
  write_file("m/..\\..\\odd/empty", "");
  write_file("s/a", "older");
  write_file("s/sub", "a file where the master has a folder");
  write_file("s/large/inner/f", "a folder where the master has a file");
  write_file("s/surplus", "x");
  prepare("chmod 600 m/a; chmod 750 m/sub; touch -d 2020-01-01 m/a m/sub m");

  const std::string before = state_of(".");
  const Outcome dry = run("r m s");
  EXPECT_THAT(dry, ExitsWith(0));
  EXPECT_THAT(dry.screen, ContainsRegex("FAKE: dry run!\n\\+ +4 +5\\.009 B.*\n- +5 "));
  EXPECT_THAT(run("r m new/t"), ExitsWith(1));
  EXPECT_EQ(state_of("."), before);

  EXPECT_THAT(run("r m// s new/t -kill -verify -checksum -buffer 1000"), ExitsWith(0));
  EXPECT_EQ(state_of("s"), state_of("m"));
  EXPECT_EQ(state_of("new/t"), state_of("m"));
  EXPECT_EQ(shell("ls").screen, "m\nnew\ns\n");

  prepare("chmod 644 s/a; touch -d '2020-01-01 00:00:02' s/a");
  EXPECT_THAT(run("r m s -kill -ssd -vesko").screen, ContainsRegex("= +4 .*Written bytes 0 "));
  EXPECT_EQ(state_of("s"), state_of("m"));
}

TEST_F(Mirror, RefusesFoldersThatOverlapOrCannotBeWalked) {
  prepare("cp -a m s; cp -a m m.zfs; mkdir -p snap/.zfs; cp -a m snap/.zfs/m; ln -s m link");
  const std::string before = state_of(".");
  const struct {
    const char* folders;
    int status;
    const char* message;
  } cases[] = {{"m", 1, "40188"},
               {"none s", 1, "27420"},
               {"link s", 2, "link: symbolic link not followed"},
               {"m.zfs s", 0, "Master  9 (9.00  B files 2) <<m.zfs/>>"},
               {"snap/.zfs/m s", 2, "cannot scan in <<snap/.zfs/m>>"},
               {"m/sub m", 2, "40222"},
               {"m m/new/s", 2, "40222"},
               {"m link", 2, "40222"},
               {"m ./m/", 2, "40222"},
               {"m s s/sub", 2, "40222"},
               {"m link/sub", 2, "40222"}};
  for (const auto& [folders, status, message] : cases) {
    SCOPED_TRACE(folders);
    const Outcome outcome = run_logged(std::string("r ") + folders + " -kill");
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.errors + outcome.log, HasSubstr(message));
    if (status == 2) {
      EXPECT_THAT(outcome.log, Not(HasSubstr("27420")));
    }
  }
  EXPECT_EQ(state_of("."), before);
}

// No name betrays a bind mount: the slave's surplus would be deleted from the master, or the master from the slave.
// The scan leaves some folders out, by their names or by the selection, and those may hide a mount too.
TEST_F(Mirror, RefusesFoldersThatAMountPutsOneInsideTheOther) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("s/mnt/only", "the slave's");
  write_file("m/data.zfs/inner/only", "the master's");
  prepare("mkdir m/@Recycle 'm/$RECYCLE.BIN'");
  write_file("mount-and-mirror", "mount --bind \"$1\" \"$2\" && shift 2 && $K r m s -kill \"$@\"");
  const std::string before = state_of(".");
  for (const char* mount :
       {"m s/mnt", "m/sub s", "s m/sub", "m/data.zfs s", "m/data.zfs/inner s", "s m/@Recycle", "s 'm/$RECYCLE.BIN'"}) {
    for (const char* options : {"", "-only '*b'", "-not '*/sub/*'", "-not '*/mnt/*'", "-noqnap", "-ssd"}) {
      SCOPED_TRACE(std::string(mount) + options);
      const Outcome outcome = shell(std::string("unshare -rm sh mount-and-mirror ") + mount + " " + options);
      EXPECT_THAT(outcome, ExitsWith(2));
      EXPECT_THAT(outcome.screen, HasSubstr("m/ and s/ overlap"));
      EXPECT_EQ(state_of("."), before);
    }
  }
}

// An overlay has its own device, so what it shows of the other side, or writes into it, has identities that no walk of
// that side meets. A master folder, at depth 0, 1 or 3, is the upper or a lower layer of a view in the slave, where it
// has other files than the master, or a view of a slave folder; r and cp refuse, with -append too, and the master
// stays as it was.
TEST_F(Mirror, RefusesFoldersThatAnOverlayJoins) {
  if (shell("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  prepare("mkdir -p m/d1/d2/d3 s/sub s/d1/d2/d3 lo; echo deep > m/d1/d2/d3/f; echo only > m/sub/only");
  const std::string before = state_of("m");
  int shape = 0;
  for (const auto& [here, there] : {std::pair{"", "d1/d2/d3"}, std::pair{"sub", ""}, std::pair{"d1/d2/d3", "sub"}}) {
    for (const auto& [layers, view] : {std::pair{"m/", "s/"}, std::pair{"s/", "m/"}}) {
      for (const bool is_upper : {true, false}) {
        const std::string layer = std::string(layers) + here, work = "w" + std::to_string(++shape);
        const std::string options = is_upper ? "lowerdir=$PWD/lo,upperdir=$PWD/" + layer
                                             : "lowerdir=$PWD/" + layer + ",upperdir=$PWD/" + work + "u";
        for (const char* command : {"r m s -kill", "r m s -kill -append", "cp m -to s", "cp m -to s -append"}) {
          SCOPED_TRACE(std::string(command) + ": " + options + " at " + view + there);
          prepare("rm -rf " + work + "*; mkdir " + work + " " + work + "u");
          const Outcome outcome = shell("unshare -m sh -c 'mount -t overlay ov -o " + options + ",workdir=$PWD/" +
                                        work + " " + view + there + " && $K " + command + "'");
          EXPECT_THAT(outcome, ExitsWith(2));
          EXPECT_THAT(outcome.screen, HasSubstr(" overlap: "));
          EXPECT_EQ(state_of("m"), before);
        }
      }
    }
  }
}

// A folder of either side, at any depth and under any name, bound anywhere in the other; a file bound at a file of the
// other side, whether the selection takes it or not, or an outside file o at a slave's. Every run is refused, or leaves
// the master and o as they were.
TEST_F(Mirror, ChangesNoMasterFileThroughAMountAtAnyDepth) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("mount-and-run", "mount --bind \"$1\" \"$2\" && shift 2 && \"$@\"");
  const std::string archive = random_content(300'000);  // large enough to be appended to after a sampled compare
  const auto make_sides = [&] {
    prepare("rm -rf m s o; mkdir m s o");
    for (const std::string side : {"m/", "s/"}) {
      for (const std::string name : {"plain", "data.zfs", "left"}) {
        write_file(side + name + "/" + side[0] + "1", side + name);
        write_file(side + "d/d/" + name + "/" + side[0] + "3", side + name);
      }
    }
    for (const std::string side : {"m/", "s/", "o/"}) {
      write_file(side + "left.zpaq", archive.substr(0, 100'000));
      write_file(side + "a.zpaq", side == "m/" ? archive : archive.substr(0, 200'000));  // s/a.zpaq is appended to
      write_file(side + "left.txt", "same size");
      write_file(side + "a.txt", "same size");
    }
    prepare("chmod 600 m/a.txt; touch -d 2021-05-05 */*.txt");
  };
  struct Mount {
    std::string from, to;
    bool refused;
  };
  std::vector<Mount> mounts;
  const auto folders_of = [](const std::string& side) {
    std::vector<std::string> folders{side};
    for (const char* name : {"/plain", "/data.zfs", "/left"}) {
      folders.push_back(side + name);
      folders.push_back(side + "/d/d" + name);
    }
    return folders;
  };
  for (const auto& [one, other] : {std::pair{"m", "s"}, std::pair{"s", "m"}}) {
    for (const std::string& from : folders_of(one)) {
      for (const std::string& to : folders_of(other)) {
        // What both walks leave out by its name is touched by neither.
        mounts.push_back({from, to, !from.ends_with(".zfs") || !to.ends_with(".zfs")});
      }
    }
  }
  for (const char* files : {"m/left.zpaq s/a.zpaq", "m/left.txt s/a.txt", "m/a.zpaq s/a.zpaq", "s/a.txt m/a.txt",
                            "s/left.zpaq m/a.zpaq", "o/left.zpaq s/a.zpaq", "o/left.txt s/a.txt"}) {
    const std::string pair = files;
    mounts.push_back({pair.substr(0, pair.find(' ')), pair.substr(pair.find(' ') + 1), false});
  }
  bool is_made = false;
  for (const auto& [from, to, refused] : mounts) {
    for (const char* options : {"", " -append"}) {
      SCOPED_TRACE(from + " at " + to + options);
      if (!std::exchange(is_made, true)) make_sides();
      const std::string before = refused ? state_of(".") : state_of("m") + state_of("o");
      const Outcome outcome =
          shell("unshare -rm sh mount-and-run " + from + " " + to + " $K r m s -kill -not '*left*'" + options);
      if (refused) {
        EXPECT_THAT(outcome, ExitsWith(2));
        EXPECT_THAT(outcome.screen, HasSubstr("m/ and s/ overlap"));
        EXPECT_EQ(state_of("."), before);  // nothing written on either side
      } else {
        is_made = false;
        EXPECT_EQ(state_of("m") + state_of("o"), before);
      }
    }
  }
}

TEST_F(Mirror, KeepsTheCopyOfWhatCannotBeRead) {
  prepare("cp -a m s; echo changed > m/a; echo x > s/surplus; chmod 0 m/sub");
  const std::string copy = state_of("s/sub");
  EXPECT_THAT(shell_unprivileged("$K r m s -kill -ignore"), ExitsWith(2));
  EXPECT_EQ(state_of("s/sub"), copy);
  EXPECT_FALSE(exists("s/surplus"));

  // The sizes agree, so -verify alone would be content.
  prepare("chmod 755 m/sub; echo CHANGED > m/a; touch -d 2020-01-01 m/a; chmod 0 m/a");
  EXPECT_THAT(shell_unprivileged("$K r m s -kill -verify"), ExitsWith(2));
  EXPECT_EQ(read_file("s/a"), "changed\n");
}

TEST_F(Mirror, AFailedWriteLeavesTheOldCopy) {
  prepare("cp -a m s");
  write_file("m/a", random_content(100'000));
  const Outcome outcome = shell("trap '' XFSZ; ulimit -f 50; $K r m s -kill");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("COPY CORRUPTED"));
  EXPECT_EQ(read_file("s/a"), "alpha");
  EXPECT_EQ(shell("ls -A s").screen, "a\nsub\n");
}

TEST_F(Mirror, FailsOnASlaveThatItCannotMakeOrEnter) {
  prepare("echo x > file; mkdir other; ln -s other link");
  for (const char* slave : {"file", "file/s", "link"}) {
    EXPECT_THAT(run(std::string("r m ") + slave + " s -kill -space"), ExitsWith(2)) << slave;
  }
  EXPECT_EQ(read_file("file"), "x\n");
  EXPECT_FALSE(exists("other/a"));
  EXPECT_EQ(state_of("s"), state_of("m"));
}

TEST_F(Mirror, ReplacesLinksInTheSlaveWithoutFollowingThem) {
  write_file("outside/b", "precious");
  const std::string outside = state_of("outside");
  for (const char* selection : {"", "-only '*a' '*b'"}) {
    SCOPED_TRACE(selection);
    prepare(
        "rm -rf s; mkdir -p s/surplus; ln -s ../outside/b s/a; ln -s ../outside s/sub; ln -s ../../outside s/surplus");
    EXPECT_THAT(run(std::string("r m s -kill ") + selection), ExitsWith(0));
    EXPECT_EQ(shell("find s -type f | sort").screen, "s/a\ns/sub/b\n");
    EXPECT_EQ(state_of("outside"), outside);
  }
}

TEST_F(Mirror, TakesTheCurrentFolderForItsSlave) {
  prepare("chmod 700 m; mkdir -m 755 s; echo x > s/surplus");
  for (const char* slave : {".", "./"}) {
    const Outcome outcome = shell(std::string("cd s && $K r ../m ") + slave + " -kill");
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, Not(HasSubstr("ERROR"))) << slave;
    EXPECT_EQ(state_of("s"), state_of("m")) << slave;
  }
}

// A folder of the slave becomes a link to a folder outside, after the scan: as the slave's folders are prepared, and
// between the stamps of a folder and of the one inside it.
TEST_F(Mirror, ReModesNothingThroughAFolderSwappedForALink) {
  struct Case {
    const char* setup;
    const char* held;
    bool mirrored;  // whether the slave ends like the master: the swap comes before the copies
  };
  const Case cases[] = {
      {"mkdir -p s/surplus s/sub outside; chmod 555 m/sub s/sub; chmod 500 outside",
       "-P m/surplus -e inject=newfstatat:signal=STOP:when=1", true},
      {"mkdir -p m/sub/deep s/sub/deep outside/deep; chmod 700 m/sub/deep; touch -d 2001-01-01 outside/deep",
       "-P s/sub/deep -e inject=newfstatat:signal=STOP:when=2", false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.setup);
    prepare(std::string("rm -rf s moved outside; ") + test.setup);
    const std::string outside = state_of("outside");
    EXPECT_THAT(shell(start_stopped("run", test.held, "$K r m s -kill") +
                      "mv s/sub moved; ln -s ../outside s/sub; kill -CONT $run; wait $run_tracer"),
                ExitsWith(0));
    EXPECT_EQ(state_of("outside"), outside);
    if (test.mirrored) {
      EXPECT_EQ(state_of("s"), state_of("m"));
    }
  }
}

// A folder of the slave is moved out and a link to it put in its place, after the checks: as a copy has been stamped
// and is about to get its name, and as a missing folder is about to be made in it.
TEST_F(Mirror, WritesNothingThroughAFolderSwappedForALink) {
  const struct {
    const char* setup;
    const char* held;
  } cases[] = {
      {"mkdir -p s/sub; echo old > s/sub/b; touch -d 2001-01-01 s/sub/b", "-e inject=utimensat:signal=STOP:when=2"},
      {"mkdir s; cp -a m/sub s; mkdir -p m/sub/new/deep; echo new > m/sub/new/deep/f",
       "-P m/sub/new -e inject=newfstatat:signal=STOP:when=2"},
  };
  for (const auto& [setup, held] : cases) {
    SCOPED_TRACE(setup);
    prepare(std::string("rm -rf s moved m/sub/new; ") + setup);
    // What it holds: the folder's own date may show that the run's new copy was made there, and removed again.
    const auto entries_of = [this](const std::string& folder) {
      return shell("ls -lA --time-style=+%s " + folder).screen;
    };
    const std::string moved = entries_of("s/sub");
    EXPECT_THAT(shell(start_stopped("run", held, "$K r m s -kill") +
                      "mv s/sub moved; ln -s ../moved s/sub; kill -CONT $run; wait $run_tracer"),
                ExitsWith(2));
    EXPECT_EQ(entries_of("moved"), moved);
  }
}

// While a copy is written, a file takes its name in the slave, moved or linked there: an outside one, at a name that
// the scan found free or over the old copy, or a master file. Or one does so after the scan, with the old copy's size
// and date, or where the old copy needs only a new mode. It is no file that the scan judged, and it stays as it was.
TEST_F(Mirror, ReplacesNoFileThatIsPutAtACopysNameMeanwhile) {
  const char* const copying = "-e inject=fchmod:signal=STOP:when=1";
  const struct {
    const char* slave;
    const char* held;
    const char* put;
    const char* left;
  } cases[] = {
      {"", copying, "mv outside/p s/a", "precious 644"},
      {"", copying, "ln outside/p s/a", "precious 644"},
      {"echo old > s/a; touch -d 2001-01-01 s/a", copying, "mv outside/p s/a", "precious 644"},
      {"echo old > s/a; touch -d 2001-01-01 s/a", copying, "mv m/sub/b s/a", "beta 644"},
      {"echo old > s/a; touch -d 2001-01-01 s/a", "-e inject=statfs:signal=STOP:when=1",
       "truncate -s 4 outside/p; touch -r s/a outside/p; mv outside/p s/a", "prec 644"},
      {"cp -p m/a s/a; chmod 600 s/a", "-e inject=statfs:signal=STOP:when=1", "mv outside/p s/a", "precious 644"}};
  for (const auto& [slave, held, put, left] : cases) {
    SCOPED_TRACE(std::string(slave) + "; " + put);
    prepare(std::string("rm -rf s outside; mkdir -p s/sub outside; echo precious > outside/p; echo beta > m/sub/b; ") +
            slave);
    EXPECT_THAT(shell(start_stopped("run", held, "$K r m s -kill") + put + "; kill -CONT $run; wait $run_tracer"),
                ExitsWith(2));
    EXPECT_EQ(shell("echo $(cat s/a) $(stat -c %a s/a); ls -A s").screen, std::string(left) + "\na\nsub\n");
  }
}

// After the scan, a master folder or one outside both sides takes the place of a slave folder, mounted or moved there:
// as a surplus file in it is about to be deleted, and as a copy is about to be made in it. What it holds stays as it
// was, wherever it is now.
TEST_F(Mirror, ChangesNothingInAFolderThatTakesThePlaceOfASlaveFolder) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  const struct {
    const char* swap;
    const char* now;
  } swaps[] = {{"mount --bind m/other s/sub", "m/other"},
               {"mv s/sub moved; mv m/other s/sub", "s/sub"},
               {"mount --bind outside s/sub", "outside"}};
  for (const char* held :
       {"-P m/sub/surplus -e inject=newfstatat:signal=STOP:when=1", "-P m/sub/b -e inject=fcntl:signal=STOP:when=1"}) {
    for (const auto& [swap, now] : swaps) {
      SCOPED_TRACE(std::string(held) + ": " + swap);
      prepare(
          "rm -rf s moved m/other outside; mkdir -p s/sub m/other; echo older > s/sub/b; echo x > s/sub/surplus; "
          "echo only > m/other/b; echo mine > m/other/surplus; cp -a m/other outside");
      const std::string other = state_of("m/other");
      write_file("held", start_stopped("run", held, "$K r m s -kill") + swap + "; kill -CONT $run; wait $run_tracer");
      EXPECT_THAT(shell("unshare -m bash held"), ExitsWith(2));
      EXPECT_EQ(state_of(now), other);
    }
  }
}

// Once the slaves have been scanned, and before anything is written, a master folder takes the name of one: bound over
// it, or reached through a link that replaces a folder above it, or above a slave that is still to be made. That slave
// is left alone.
TEST_F(Mirror, LeavesASlaveAloneThatIsNoLongerTheFolderItScanned) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  const struct {
    const char* slave;
    const char* setup;
    const char* swap;
  } cases[] = {
      {"s", "mkdir s; echo surplus > s/b", "mount --bind m/sub s"},
      {"x/sub", "mkdir -p x/sub; echo surplus > x/sub/b", "mv x moved; ln -s m x"},
      {"x/sub", "mkdir -p x/sub; echo surplus > x/sub/b", "mkdir y; mount --bind m y; mount --bind y x"},
      {"x/new", "mkdir x", "rmdir x; ln -s m x"},
      {"x/deep/new", "mkdir x", "rmdir x; ln -s m/sub x"},
  };
  for (const auto& [slave, setup, swap] : cases) {
    SCOPED_TRACE(std::string(slave) + ": " + swap);
    prepare(std::string("rm -rf s x y moved m/sub/deep; ") + setup);
    const std::string master = state_of("m");
    write_file("held",
               start_stopped("run", "-e inject=statfs:signal=STOP:when=1", std::string("$K r m ") + slave + " -kill") +
                   swap + "; kill -CONT $run; wait $run_tracer");
    const Outcome outcome = shell("unshare -rm bash held");
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_EQ(state_of("m"), master);
  }
}

// An outside folder o, bound inside a folder that only the slave has, at any depth or at that folder itself, stays
// and is named; the surplus of a slave folder that is itself a mount point goes as any other.
TEST_F(Mirror, KeepsWhatAnotherMountShowsInASurplusFolder) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("mount-and-run", "mount --bind \"$1\" \"$2\" && shift 2 && \"$@\"");
  const struct {
    const char* at;
    int status;
  } cases[] = {{"s/extra", 1}, {"s/extra/mnt", 1}, {"s/extra/d/d/mnt", 1}, {"s/sub", 0}};
  for (const auto& [at, status] : cases) {
    SCOPED_TRACE(at);
    prepare(std::string("rm -rf s o; cp -a m s; mkdir -p o/inner s/extra/d/d/mnt ") + at +
            "; echo x > s/extra/d/x; echo o > o/o; chmod 555 o/inner");
    const Outcome outcome = shell(std::string("unshare -rm sh mount-and-run o ") + at + " $K r m s -kill");
    EXPECT_THAT(outcome, ExitsWith(status));
    if (status == 0) {
      EXPECT_FALSE(exists("o/o"));
      EXPECT_EQ(state_of("s"), state_of("m"));
    } else {
      EXPECT_THAT(outcome.screen, HasSubstr(std::string("Kept ") + at + ": it lies on another mount"));
      EXPECT_EQ(shell("cat o/o; stat -c %a o/inner").screen, "o\n555\n");
      if (std::string(at) != "s/extra") {
        EXPECT_FALSE(exists("s/extra/d/x"));
      }
    }
  }
}

// While the surplus folder s/extra is deleted, what its scan did not find there is put into a part of it that is still
// to come, or into the one that is being emptied, or takes the place of a part: an outside folder or file, a master
// file, or new content at the name of a surplus file, even with its size and date. It stays, is named, and the folders
// that hold it stay too.
TEST_F(Mirror, KeepsWhatIsPutIntoASurplusFolderWhileItIsDeleted) {
  write_file("outside/p", "precious");
  // Type, mode, date and content of a file, or of a folder and all it holds, whatever its name.
  const auto state = [this](const std::string& path) {
    return shell("find " + path + " -printf '%P %y %m %Ts\\n' -type f -exec sh -c 'cksum <\"$0\"' {} ';' | sort")
        .screen;
  };
  const struct {
    const char* put;
    const char* from;
    const char* now;
    int status;
    const char* message;
  } cases[] = {
      {"mv outside s/extra/d2/outside", "outside", "s/extra/d2/outside", 1, "Kept s/extra/d2/outside: "},
      {"mv s/extra/d2 moved; mv outside s/extra/d2", "outside", "s/extra/d2", 1, "Kept s/extra/d2: "},
      {"mv outside/p s/extra/d2/p", "outside/p", "s/extra/d2/p", 2, "ERROR DELETING  <s/extra/d2/p>"},
      {"mv outside/p s/extra/d1/p", "outside/p", "s/extra/d1/p", 2, "ERROR DELETING  <s/extra/d1/p>"},
      {"mv m/a s/extra/d2/a", "m/a", "s/extra/d2/a", 2, "ERROR DELETING  <s/extra/d2/a>"},
      {"mv outside/p s/extra/d2/f", "outside/p", "s/extra/d2/f", 2, "ERROR DELETING  <s/extra/d2/f>"},
      {"cp -p outside/p s/extra/d2/f", "outside/p", "s/extra/d2/f", 2, "ERROR DELETING  <s/extra/d2/f>"},
      {"mv outside/2 s/extra/d2/f", "outside/2", "s/extra/d2/f", 2, "ERROR DELETING  <s/extra/d2/f>"},
      // once d1/f has gone, mostly on the inode that it freed
      {"cp -p outside/2 s/extra/d1/f", "outside/2", "s/extra/d1/f", 2, "ERROR DELETING  <s/extra/d1/f>"},
  };
  for (const auto& [put, from, now, status, message] : cases) {
    SCOPED_TRACE(put);
    // outside/2 has the size and date of both surplus files.
    prepare(
        "rm -rf s moved outside/2; mkdir -p s/extra/d1 s/extra/d2; echo 1 > s/extra/d1/f; echo 2 > s/extra/d2/f; "
        "echo 3 > outside/2; touch -r s/extra/d2/f s/extra/d1/f; touch -r s/extra/d2/f outside/2");
    const std::string before = state(from);
    ASSERT_NE(before, "");
    const Outcome outcome = shell(start_stopped("run", "-e inject=unlinkat:signal=STOP:when=1", "$K r m s -kill") +
                                  put + "; kill -CONT $run; wait $run_tracer");
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.screen, HasSubstr(message));
    EXPECT_THAT(outcome.screen, Not(HasSubstr("ERROR DELETING  <s/extra/>")));
    EXPECT_EQ(state(now), before);
    prepare(std::string("mv ") + now + " " + from);
  }
}

// After the scan, an outside file or a master one takes the name of a surplus file in the slave, moved or linked there,
// even with its size and date. It is not the surplus that was judged: it stays, and the run fails.
TEST_F(Mirror, DeletesNoFileThatIsPutAtASurplusNameAfterTheScan) {
  for (const char* put :
       {"mv outside/p s/extra", "truncate -s 8 outside/p; touch -r s/extra outside/p; mv outside/p s/extra",
        "rm s/sub/extra; ln m/a s/sub/extra", "mv m/sub/b s/sub/extra"}) {
    SCOPED_TRACE(put);
    prepare(
        "rm -rf s outside; cp -a m s; mkdir outside; echo surplus > s/extra; echo surplus > s/sub/extra; "
        "echo precious > outside/p; echo beta > m/sub/b");
    EXPECT_THAT(shell(start_stopped("run", "-e inject=statfs:signal=STOP:when=1", "$K r m s -kill") + put +
                      "; kill -CONT $run; wait $run_tracer"),
                ExitsWith(2));
    // Every content that there was, but the surplus.
    EXPECT_EQ(shell("for f in outside/p m/a m/sub/b s/extra s/sub/extra; do cat $f; echo; done 2>/dev/null | "
                    "grep -vx -e surplus -e '' | sort -u")
                  .screen,
              "alpha\nbeta\nprecious\n");
  }
}

TEST_F(Mirror, DeletesNothingThatAFilterHidesInTheMaster) {
  write_file("s/a", "larger than the master's");
  EXPECT_THAT(run("r m s -kill -minsize 10"), ExitsWith(0));
  EXPECT_TRUE(exists("s/a"));
}

// What the selection leaves out of a surplus folder was never judged: it stays, with the folder.
TEST_F(Mirror, DeletesNoFileThatTheSelectionHidesInASurplusFolder) {
  write_file("s/extra/x.log", "hidden");
  write_file("s/extra/y", "surplus");
  const Outcome outcome = run("r m s -kill -not '*.log'");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("ERROR DELETING  <s/extra/x.log>"));
  EXPECT_EQ(shell("find s/extra | sort").screen, "s/extra\ns/extra/x.log\n");
}

TEST_F(Mirror, KeepsAFolderPrivateThatTheSelectionHides) {
  prepare("chmod 700 m/sub; $K r m s -kill -only '*b'");
  EXPECT_EQ(shell("ls s; stat -c %a s/sub").screen, "sub\n700\n");
}

TEST_F(Mirror, ClosesAnExistingFolderBeforeItCopiesIntoIt) {
  write_file("m/sub/large", random_content(100'000));
  prepare("chmod 700 m; chmod 750 m/sub; mkdir -m 755 s s/sub");
  // Killed as the first copy is about to get its name.
  ASSERT_THAT(shell("strace -f -e trace=rename,renameat,renameat2,linkat -e "
                    "inject=rename,renameat,renameat2,linkat:signal=KILL $K r m s -kill"),
              ExitsWith(128 + SIGKILL));
  EXPECT_EQ(shell("stat -c %a s s/sub").screen, "700\n750\n");
  EXPECT_EQ(shell("ls -A s/sub").screen, "");  // nor is the copy left half made
}

TEST_F(Mirror, UpdatesTheCopyOfAReadOnlyFolder) {
  EXPECT_THAT(shell_unprivileged("chmod 555 m/sub && $K r m s -kill && chmod 755 m/sub && mv m/sub/b m/sub/c && "
                                 "chmod 555 m/sub && $K r m s -kill"),
              ExitsWith(0));
  EXPECT_EQ(state_of("s"), state_of("m"));
}

TEST_F(Mirror, DeletesAReadOnlyFolderThatTheMasterLacks) {
  EXPECT_THAT(
      shell_unprivileged("$K r m s -kill && mkdir -p s/gone/deep && touch s/gone/deep/f && chmod 555 s/gone/deep "
                         "s/gone && $K r m s -kill"),
      ExitsWith(0));
  EXPECT_EQ(state_of("s"), state_of("m"));
}

TEST_F(Mirror, DoesNotLendItsOwnRightsToSomeoneElsesProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
  prepare("chown 65534:65534 m/a; chmod 6755 m/a m/sub/b; $K r m s -kill; $K r m s -kill");
  EXPECT_EQ(shell("stat -c %a s/a s/sub/b").screen, "755\n6755\n");
}

TEST_F(Mirror, ComparesOfficeFilesByContent) {
  prepare("echo old > m/t.XLS; cp -a m s; echo new > m/t.XLS; touch -r s/t.XLS m/t.XLS");
  EXPECT_THAT(run("r m s -kill -xls"), ExitsWith(0));
  EXPECT_EQ(read_file("s/t.XLS"), "old\n");
  EXPECT_THAT(run("r m s -kill").screen, ContainsRegex("xls +1 "));
  EXPECT_EQ(read_file("s/t.XLS"), "new\n");
}

TEST_F(Mirror, AppendsOnlyToABeginningOfTheArchive) {
  const std::string archive = random_content(400'000);
  write_file("m/x.zpaq", archive);
  const struct {
    std::string copy;
    const char* written;  // with the 9 bytes of the other two files
  } cases[] = {{archive.substr(0, 300'000), "100.009"},
               {archive.substr(0, 299'999) + "?", "400.009"},
               {archive.substr(0, 1000), "400.009"},
               {archive + "more", "400.009"}};
  for (const auto& [copy, written] : cases) {
    prepare("rm -rf s");
    write_file("s/x.zpaq", copy);
    EXPECT_THAT(run("r m s -kill -append").screen, HasSubstr(std::string("Written bytes ") + written));
    EXPECT_EQ(state_of("s"), state_of("m"));
  }

  // A copy that is also another name, as a snapshot's file or the master's own can be, is rewritten aside.
  for (const auto& [other, written] : {std::pair{"snapshot.zpaq", "400.009"}, std::pair{"m/y.zpaq", "700.009"}}) {
    SCOPED_TRACE(other);
    prepare(std::string("rm -rf s; mkdir s; head -c 300000 m/x.zpaq >") + other + "; ln " + other + " s/x.zpaq");
    const std::string kept = read_file(other);
    EXPECT_THAT(run("r m s -kill -append").screen, HasSubstr(std::string("Written bytes ") + written));
    EXPECT_EQ(read_file(other), kept);
    EXPECT_EQ(state_of("s"), state_of("m"));
  }

  // Nor is one that takes the old copy's name once that has been compared, as the last read of the comparison ends.
  prepare(
      "rm -rf s outside; mkdir s outside; head -c 300000 m/x.zpaq >s/x.zpaq; head -c 50000 m/x.zpaq >outside/x.zpaq");
  const std::string other = read_file("outside/x.zpaq");
  EXPECT_THAT(shell(start_stopped("run", "-e inject=pread64:signal=STOP:when=6", "$K r m s -kill -append") +
                    "mv outside/x.zpaq s; kill -CONT $run; wait $run_tracer"),
              ExitsWith(2));
  EXPECT_EQ(read_file("s/x.zpaq"), other);
}

// A copy that shares its file with another name is replaced, whether its data, its date or only its mode is due.
TEST_F(Mirror, ChangesNoFileThatASlaveSharesWithAnotherName) {
  const std::string archive = random_content(300'000);
  const struct {
    const char* other;  // the file that the slave's copy is also
    const char* slaves;
  } layouts[] = {{"m/b", "s"}, {"t/b", "s t"}, {"old/b", "s"}};
  for (const auto& [other, slaves] : layouts) {
    for (const std::string extension : {".zpaq", ".xls"}) {
      for (const size_t shared_size : {archive.size(), size_t{100'000}}) {
        for (const char* options : {"", " -append"}) {
          SCOPED_TRACE(other + extension + " " + std::to_string(shared_size) + options);
          const std::string copy = "s/a" + extension, original = "m/a" + extension, shared = other + extension;
          prepare("rm -rf m s t old; mkdir -p m s t old");
          write_file(original, archive);
          write_file(shared, archive.substr(0, shared_size));
          prepare("chmod 600 " + original + "; chmod 644 " + shared + "; touch -d '2021-05-05 10:00:00' " + original +
                  "; touch -d '2021-05-05 10:00:01' " + shared + "; ln " + shared + " " + copy);
          const std::string kept = state_of("m") + state_of("old");
          EXPECT_THAT(run(std::string("r m ") + slaves + " -kill" + options), ExitsWith(0));
          EXPECT_EQ(state_of("m") + state_of("old"), kept);
          EXPECT_EQ(state_of("s"), state_of("m"));
        }
      }
    }
  }
}

TEST_F(Mirror, WritesZerosOnRequest) {
  EXPECT_THAT(run("r m s -kill -zero"), ExitsWith(0));
  EXPECT_EQ(read_file("s/a"), std::string(5, '\0'));
}

TEST_F(Mirror, NeedsNoKillUnderItsOwnProgramName) {
  write_file("keep/f", "mine");
  EXPECT_THAT(shell("ln -s $K robocopy; ./robocopy m s -not keep"), ExitsWith(0));
  EXPECT_EQ(state_of("s"), state_of("m"));
  EXPECT_EQ(shell("ls keep").screen, "f\n");
}

using Compare = MasterFolder;

constexpr const char* kChangedInTheMiddle =
    "head -c 2000000 /dev/zero > m/big; head -c 500000 /dev/zero > s/big; printf Z >> s/big; "
    "head -c 1499999 /dev/zero >> s/big";

TEST_F(Compare, NamesEachKindOfDifference) {
  const struct {
    const char* change;
    const char* options;
    int status;
    const char* text;
  } cases[] = {
      {"true", "-checksum", 0, "\\[001\\] == <<s/>>.*NO diff FOR SURE"},
      {"printf ALPHA > s/a", "", 0, "fast check, only size"},
      {"printf ALPHA > s/a", "-checksum -xxh3", 2, "XXH3 different [0-9A-F]{32} \\(0\\) vs [0-9A-F]{32} \\(1\\) m/a"},
      {"echo >> s/a", "", 2, "diff size +5 \\(0\\) +6 \\(1\\) m/a"},
      {"mv s/sub/b s/sub.b", "", 2, "missing \\(not in 1\\) m/sub/b\nexcess  \\(not in 0\\) s/sub.b\n"},
      {"mkdir s/z", "", 2, "excess  \\(not in 0\\) s/z/\n"},
      {"rm -r s/*", "-n 1", 2,
       "m/a\nmissing \\(not in 1\\) m/sub/\n(\\*{4} TOO MANY STRANGE THINGS \\(-n 1\\)  2\n){3}"},
      {"rm -r s", "", 2, "\\[001\\] ERROR DOES NOT EXISTS"},
      // Samples and similarity figures miss a changed byte: what they found equal is not equal for sure.
      {kChangedInTheMiddle, "-checksum -quick", 0,
       "NO diff found in slave dirs \\(QUICK compares samples or similarity, not every byte\\)\n.*"
       "\\(OK: only QUICK digests compared\\)"},
      {kChangedInTheMiddle, "-checksum -entropy", 0, "NO diff found in slave dirs \\(ENTROPY compares"},
      {kChangedInTheMiddle, "-checksum -xxh3", 2, "XXH3 different"},
  };
  for (const auto& [change, options, status, text] : cases) {
    SCOPED_TRACE(std::string(change) + options);
    prepare(std::string("rm -rf s; cp -a m s; ") + change);
    const Outcome outcome = run(std::string("c m s ") + options);
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.screen, ContainsRegex(text));
  }
  EXPECT_THAT(run("c m"), ExitsWith(2));
}

TEST_F(Compare, CallsNothingEqualThatItCouldNotRead) {
  prepare("cp -a m s; ln -s m lm; ln -s s ls");
  for (const char* script :
       {"$K c lm ls", "$K c m/a s/a", "chmod 0 [ms]/a; $K c m s -checksum", "chmod 0 */sub; $K c m s"}) {
    const Outcome outcome = shell_unprivileged(script);
    EXPECT_THAT(outcome, ExitsWith(2)) << script;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("] =="))) << script;
  }
}

TEST_F(Compare, NeverTakesAnEmptyNameForTheRootFolder) {
  for (const std::string arguments : {"s ''", "s '' -home", "c m ''", "r m ''", "1on1 '' -deleteinto ../elsewhere"}) {
    const Outcome outcome = shell("timeout 20 $K " + arguments);
    EXPECT_THAT(outcome.status, testing::AnyOf(1, 2)) << arguments;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("<</"))) << arguments;
  }
}

// Only a component named .zfs, the folder through which ZFS shows snapshots, is left out: a file or folder whose name
// merely holds ".zfs" is data like any other.
TEST_F(Compare, LeaveOutOnlyTheSnapshotFolder) {
  prepare(
      "mkdir -p m/.zfs/snap m/x.zfs m/deep/.zfs; echo s >m/.zfs/snap/f; echo p >m/pool.zfs; echo c >m/my.zfsconfig; "
      "echo x >m/x.zfs/f; echo d >m/deep/.zfs/g");
  const std::string kept = "a deep my.zfsconfig pool.zfs sub sub/b x.zfs x.zfs/f";
  const std::string all =
      ".zfs .zfs/snap .zfs/snap/f a deep deep/.zfs deep/.zfs/g my.zfsconfig pool.zfs sub sub/b x.zfs "
      "x.zfs/f";
  const std::string names = " | sed -E 's,^ ,,; s,/$,,; s,^(\\./|m/),,' | grep -Fvx -e . -e m | LC_ALL=C sort | xargs";
  const std::pair<std::string, std::string> cases[] = {
      {"$K r m s -kill >/dev/null; cd s; find ." + names, kept},
      {"$K r m s -kill -forcezfs >/dev/null; cd s; find ." + names, all},
      {"$K sum m | grep -o '|m/.*' | tr -d '|'" + names, "a my.zfsconfig pool.zfs sub/b x.zfs/f"},
      {"$K sum m -forcezfs | grep -o '|m/.*' | tr -d '|'" + names,
       ".zfs/snap/f a deep/.zfs/g my.zfsconfig pool.zfs sub/b x.zfs/f"},
      {"$K a A m >/dev/null; $K l A | grep -o ' m/.*'" + names, all},
      {"$K a A m -zfs >/dev/null; $K l A | grep -o ' m/.*'" + names, kept},
      {"$K a A m -zfs -forcezfs >/dev/null; $K l A | grep -o ' m/.*'" + names, all},
      {"cp -a m s; rm -r s/.zfs s/deep/.zfs; $K c m s >/dev/null && echo same", "same"},
      {"cp -a m s; rm -r s/deep/.zfs; $K c m s -forcezfs | grep -o 'missing.*g$'", "missing (not in 1) m/deep/.zfs/g"},
      {"cp -a m s; rm s/pool.zfs; $K c m s | grep -o 'missing.*'", "missing (not in 1) m/pool.zfs"},
      {"cp -a m s; rm -r s/x.zfs; $K c m s | grep -c 'missing.*x.zfs'", "2"},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    EXPECT_EQ(shell("rm -rf s A.zpaq; " + script).screen, expected + "\n");
  }
}

TEST_F(Compare, TablesTheSizes) {
  const Outcome sizes = run("s m m/sub");
  EXPECT_THAT(sizes, ExitsWith(0));
  EXPECT_THAT(sizes.screen, ContainsRegex("Total  \\| +13\\|.*\nDelta  \\| +5\\| +1\\|files"));
  EXPECT_THAT(run("s . -home").screen, ContainsRegex(" 9 +9.00  B   00000004 ./m/\n"));
  EXPECT_THAT(run("s m m/sub -home"), ExitsWith(2));
}

using Copy = MasterFolder;

TEST_F(Copy, TakesFilesAndTheDirectFilesOfFolders) {
  write_file("f", "file");
  const Outcome outcome = run("cp f m m/a -to e -verify -verbose");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, ContainsRegex(" 2   files OK"));
  EXPECT_THAT(outcome.screen, HasSubstr(shell("xxhsum -H2 f | head -c 32 | tr a-f A-F").screen));
  EXPECT_EQ(shell("ls e; cat e/*").screen, "a\nf\nalphafile");

  flip_byte("e/f", 1);
  EXPECT_THAT(run("cp f -to e -append -verify"), ExitsWith(2));
}

// A stopped copy stays under its own name, for -append to go on with, and the stop names it, the bytes that it holds,
// and the command that goes on with it.
TEST_F(Copy, AStopNamesTheCutCopyAndHowToGoOn) {
  const std::string big = random_content(2'000'000);
  write_file("m/big", big);
  const Outcome stopped = shell(start_stopped("run", "-e trace=write -e inject=write:signal=STOP:when=20",
                                              "$K cp m/big -to t -buffer 65536 >said") +
                                R"sh(kill -TERM $run; kill -CONT $run; wait $run_tracer; echo $?
    [ "$(sed -n 's/^The copy <<t\/big>> is cut short at \([0-9.]*\) of 2.000.000 bytes$/\1/p' said | tr -d .)" = \
      "$(stat -c %s t/big)" ] && echo named
    sed -n 's/^To go on with it: //p' said)sh");
  EXPECT_EQ(stopped.screen, "1\nnamed\n" + program_path() + " cp m/big -to t -buffer 65536 -append\n") << stopped;
  EXPECT_LT(read_file("t/big").size(), big.size());
  EXPECT_THAT(shell(R"sh(eval "$(sed -n 's/^To go on with it: //p' said)")sh"), ExitsWith(0));
  EXPECT_TRUE(read_file("t/big") == big) << "the copy differs";
}

TEST_F(Copy, IsNoMoreOpenThanItsSource) {
  prepare(
      "umask 022; chmod 600 m/a; chmod 755 m/sub/b; mkdir old; echo x > old/a; for to in new old; do $K cp m m/sub -to "
      "$to; done");
  EXPECT_EQ(shell("stat -c %a new/a new/b old/a").screen, "600\n644\n600\n");
}

TEST_F(Copy, WritesThroughNoLinkOrFifo) {
  prepare("mkdir link fifo; ln -s ../m/sub/b link/a; mkfifo fifo/a");
  for (const char* to : {"link", "link -append", "fifo"}) {
    EXPECT_THAT(shell(std::string("timeout 60 $K cp m/a -to ") + to), ExitsWith(2)) << to;
  }
  EXPECT_EQ(read_file("m/sub/b"), "beta");
}

// With -append too, a destination that is also another name's file, or a source, is written afresh.
TEST_F(Copy, ChangesNoFileThatTheDestinationSharesWithAnotherName) {
  const std::string big = random_content(200'000);
  write_file("m/big", big);
  for (const char* sources : {"m/big", "m/big m/a"}) {
    for (const size_t shared_size : {big.size(), size_t{100'000}}) {
      for (const char* options : {"", " -append"}) {
        SCOPED_TRACE(std::string(sources) + " " + std::to_string(shared_size) + options);
        write_file("m/a", big.substr(0, shared_size));
        prepare("rm -rf t; mkdir t; ln m/a t/big");
        const std::string kept = state_of("m");
        EXPECT_THAT(run(std::string("cp ") + sources + " -to t" + options), ExitsWith(0));
        EXPECT_EQ(state_of("m"), kept);
        EXPECT_EQ(read_file("t/big"), big);
      }
    }
  }
}

// The destination is the folder of a source, or one of its files is another file of a source's folder, under a name
// that only a bind mount gives it. Every run is refused, or leaves what it reads from as it was.
TEST_F(Copy, ChangesNoSourceFolderThroughAMount) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("m/big", random_content(300'000));
  write_file("n/a", "other a");
  prepare("head -c 100000 m/big >m/other; mkdir -p t/x; touch t/big t/other");
  const std::string before = state_of("m") + state_of("n");
  const struct {
    const char* mount;
    const char* sources;
    int status;
  } cases[] = {{"m t", "m/big n/a", 2},
               {"m t", "m", 2},
               {"m t/x", "m", 0},
               {"m/big t/big", "m/big", 2},
               {"m/other t/big", "m/big", 2}};
  for (const auto& [mount, sources, status] : cases) {
    SCOPED_TRACE(std::string(mount) + " " + sources);
    const Outcome outcome =
        shell(std::string("unshare -rm sh -c 'mount --bind ") + mount + " && $K cp " + sources + " -to t -append'");
    EXPECT_THAT(outcome, ExitsWith(status));
    if (std::string_view(mount) == "m t") {
      EXPECT_THAT(outcome.screen, ContainsRegex("m/? and t/ overlap"));
    } else if (std::string_view(mount) == "m/other t/big") {
      EXPECT_THAT(outcome.screen, HasSubstr("t/big is a mount of another file, maybe the source's own"));
      EXPECT_THAT(outcome.screen, Not(ContainsRegex("GURU|ERROR: \n|Written")));
    }
    EXPECT_EQ(state_of("m") + state_of("n"), before);
  }
}

TEST_F(Copy, AFullDiskLeavesTheOldCopy) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("m/big", random_content(3'000'000));
  write_file("on-medium",
             "mkdir t && mount -t tmpfs -o size=4m none t || exit 99\n"
             "head -c 2000000 /dev/urandom >t/big && cp t/big old && head -c 1500000 /dev/zero >t/filler\n"
             "$K cp m/big -to t -space >/dev/null; echo $?; cmp t/big old && ls t");
  EXPECT_EQ(shell("unshare -rm bash on-medium").screen, "2\nbig\nfiller\n");
}

// With -append, an old copy that is larger than its source gives way to a new file: on tmpfs, one with another inode.
TEST_F(Copy, WritesAfreshOverAnOldCopyLargerThanItsSource) {
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_file("on-tmpfs",
             "mkdir t && mount -t tmpfs none t || exit 99\n"
             "echo 'an old copy, longer than its source' >t/a && $K cp m/a -to t -append >/dev/null; echo $?; cat t/a");
  EXPECT_EQ(shell("unshare -rm bash on-tmpfs").screen, "0\nalpha");
}

// The destination is moved, and a link to a folder outside put in its place, as the first copy is about to be synced.
TEST_F(Copy, WritesOnlyIntoTheDestinationAsOpened) {
  write_file("victim/b", "victim's");
  const std::string victim = state_of("victim");
  for (const char* options : {"", " -append", " -paranoid"}) {
    SCOPED_TRACE(options);
    prepare("rm -rf t moved; mkdir t; echo old > t/b");
    EXPECT_THAT(shell(start_stopped("run", "-e inject=fsync:signal=STOP:when=1",
                                    std::string("$K cp m/a m/sub/b -to t") + options) +
                      "mv t moved; ln -s victim t; kill -CONT $run; wait $run_tracer"),
                ExitsWith(0));
    EXPECT_EQ(state_of("victim"), victim);
    EXPECT_EQ(read_file("moved/a"), "alpha");
  }
}

// The old copy gives way to the new one, or takes the rest of its source, but not a file that takes its name once it
// has been judged: an outside one moved there as the new copy is written, or a source's linked there as the old copy
// is to be resumed. Where there was no old copy, one put there is not resumed either.
TEST_F(Copy, ChangesNoFileThatIsPutAtTheCopysNameMeanwhile) {
  const char* const opening = "-P m/sub/b -e trace=fcntl -e inject=fcntl:signal=STOP:when=1";
  const char* const old_copy = "echo be > t/b";
  const struct {
    const char* options;
    const char* before;
    const char* held;
    const char* put;
    const char* other;
  } cases[] = {{"", old_copy, "-e inject=fsync:signal=STOP:when=1", "mv outside/p t/b", "t/b"},
               {" -append", old_copy, "-e inject=fsync:signal=STOP:when=1", "mv outside/p t/b", "t/b"},
               {" -append", old_copy, "-e inject=statfs:signal=STOP:when=3", "rm t/b; ln m/a t/b", "m/a"},
               // larger than the source, as the source is opened
               {" -append", old_copy, opening, "mv outside/p t/b", "t/b"},
               // as large as the source, which would pass for a finished copy
               {" -append", "cp m/sub/b t/b; truncate -s 4 outside/p", opening, "mv outside/p t/b", "t/b"},
               {" -append", "true", opening, "mv outside/p t/b", "t/b"},
               {" -append", "truncate -s 1 outside/p", opening, "mv outside/p t/b", "t/b"}};
  for (const auto& [options, before, held, put, other] : cases) {
    SCOPED_TRACE(std::string(options) + " after " + before + ": " + put);
    prepare(std::string("rm -rf t outside; mkdir t outside; echo precious > outside/p; echo alpha > m/a; ") + before);
    const std::string kept = read_file(std::string_view(put).starts_with("mv") ? "outside/p" : "m/a");
    EXPECT_THAT(shell(start_stopped("run", held, std::string("$K cp m/sub/b -to t") + options) + put +
                      "; kill -CONT $run; wait $run_tracer"),
                ExitsWith(2));
    EXPECT_EQ(read_file(other), kept);
  }
}

TEST_F(Copy, FailsUnlessEverySourceArrives) {
  prepare("echo other > m/sub/a; ln -s m/a link");
  for (const char* arguments : {"-to e", "m", "m -to e f", "none -to e", "m/a none -to e", "m/a link -to e",
                                "m/a -to m", "m/a m/sub/a -to e"}) {
    EXPECT_THAT(run(std::string("cp ") + arguments), ExitsWith(2)) << arguments;
  }
  EXPECT_EQ(read_file("m/a"), "alpha");
  EXPECT_EQ(read_file("e/a"), "alpha");

  EXPECT_THAT(run("cp m/a m/sub/a -to both -paranoid"), ExitsWith(0));
  EXPECT_EQ(shell("cat both/*").screen, "alphaother\n");
}

}  // namespace
