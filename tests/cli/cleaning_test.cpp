// 1on1, k, utf, rsync, z and f, and what d deletes.

#include <filesystem>
#include <map>

#include "support/sandbox.h"
#include "support/stopped_run.h"

using testing::AllOf;
using testing::AnyOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// By name below the folder; that of a sub-folder ends with '/'.
using Tree = std::map<std::string, std::string>;

// Entries are only added or overwritten, so a fixture can lay a second tree over the first. A
// file's parents need no entry of their own: a tree such as {"a/x", "same"} leaves it to
// write_file to make a/.
void write_tree(const std::string& folder, const Tree& tree) {
  for (const auto& [name, content] : tree) {
    if (name.ends_with('/')) {
      std::filesystem::create_directories(folder + '/' + name);
    } else {
      write_file(folder + '/' + name, content);
    }
  }
}

// The inverse of write_tree, but it lists every folder, so an expected tree must name each parent
// too. Pass the folder without a trailing slash: the name starts one character past it, so
// "./src/y" below "." becomes "src/y". The iterator does not descend into linked folders, while
// is_directory() follows links, so a link to a folder appears as "link/" with nothing below it.
Tree read_tree(const std::string& folder) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string().substr(folder.size() + 1);
    // This parses as a choice between tree[name + '/'] and the whole assignment. For a folder, the
    // subscript alone creates the empty entry, and read_file is not called.
    entry.is_directory() ? tree[name + '/'] : tree[name] = read_file(entry.path());
  }
  return tree;
}

// 1on1

class OneOnOne : public Sandbox {
 protected:
  // target_ is declared further down but has its value already, since member initialisers run
  // before the body of the constructor.
  OneOnOne() {
    write_tree("src", {{"a/x", "same"}, {"b/x", "same"}, {"empty", ""}, {"y", "1234"}});
    write_tree("dst", target_);
  }

  // Against src: deep/x shares name and content with a/x and b/x, renamed shares the content
  // alone, empty is an empty file on both sides, and y has the same name and size but other bytes.
  const Tree target_ = {{"deep/", ""}, {"deep/x", "same"}, {"empty", ""}, {"renamed", "same"}, {"y", "4321"}};
};

TEST_F(OneOnOne, DryRunOnlyCountsEachFileOnce) {
  const Outcome dry = run("1on1 src -deleteinto dst -verbose");
  EXPECT_THAT(dry, ExitsWith(0));
  // The counts are of pairs. Two sources holding "same" times two such targets, plus the empty
  // pair, give 5; without the two pairs that involve renamed, 3 are left. Yet the files to go are
  // 2, deep/x and empty, and they free 4 + 0 bytes.
  EXPECT_THAT(dry.screen, AllOf(ContainsRegex("Same hash +5 \\(same name too\\) 3"), ContainsRegex("To be deleted +2 "),
                                HasSubstr("Space to be freed 4 ")));
  EXPECT_EQ(read_tree("dst"), target_);
}

TEST_F(OneOnOne, DeletesByNameAndContentOrByContentAlone) {
  const Tree source = read_tree("src");
  // Without -checksum a copy must have the name as well, so deep/x and empty go. The two pairs of
  // renamed with a/x and b/x are the ones spared.
  const Outcome by_name = run("1on1 src/ -deleteinto dst -kill");
  EXPECT_THAT(by_name, ExitsWith(0));
  EXPECT_THAT(by_name.screen, AllOf(ContainsRegex("Spared \\(no -checksum\\) +2"), ContainsRegex("Deleted +2\n")));
  EXPECT_EQ(read_tree("dst"), (Tree{{"deep/", ""}, {"renamed", "same"}, {"y", "4321"}}));

  // With -checksum the name no longer matters and renamed goes too. y stays in both runs, as 4321
  // is not 1234, and the emptied deep/ is left standing.
  EXPECT_THAT(run("1on1 src -deleteinto dst -kill -checksum -ssd -xxh3"), ExitsWith(0));
  EXPECT_EQ(read_tree("dst"), (Tree{{"deep/", ""}, {"y", "4321"}}));
  EXPECT_EQ(read_tree("src"), source);
}

TEST_F(OneOnOne, RefusesOverlappingAndMissingFolders) {
  // Setting the folders back to 2020 lets a comparison in whole seconds notice any entry made or
  // removed in them, even one that is gone again when the command ends.
  shell("ln -s dst link; touch -d 2020-01-01 dst dst/deep");
  const Tree before = read_tree(".");
  const std::string dates = shell("stat -c %Y dst dst/deep").screen;  // a probe of writability would change them
  // Besides nesting in both directions, these cover the same folder in another spelling, a way in
  // through a link, two sources that overlap each other, a missing target, no target at all and a
  // missing source.
  for (const char* arguments : {"dst -deleteinto dst/deep", "dst/deep -deleteinto dst", "dst -deleteinto ./src/../dst/",
                                "link/deep -deleteinto dst", "src src/a -deleteinto dst", "src -deleteinto absent",
                                "src", "absent -deleteinto dst"}) {
    EXPECT_THAT(run(std::string("1on1 ") + arguments + " -kill"), ExitsWith(2)) << arguments;
    // Only the last may probe: nothing but the scan says that its source is missing.
    if (!std::string_view(arguments).starts_with("absent")) {
      EXPECT_EQ(shell("stat -c %Y dst dst/deep").screen, dates) << arguments;
    }
  }
  EXPECT_EQ(read_tree("."), before);
}

// No name betrays a bind mount: the source's files would be deleted as their own copies, or through another name.
TEST_F(OneOnOne, RefusesFoldersThatAMountPutsOneInsideTheOther) {
  // The namespaces let an ordinary user mount, but some systems forbid them, hence the trial run.
  if (shell("unshare -rm true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  const Tree before = read_tree(".");
  // %T@ includes fractions of a second, so a probe shows up even if it falls in the second in
  // which the fixture was written.
  const auto dates = [&] { return shell("find src -printf '%p %T@\\n'").screen; };  // a probe would change them
  const std::string source_dates = dates();
  // Each entry is the two arguments of mount --bind, what to show and where. With "src/a
  // dst/deep", for example, dst/deep/x is the file src/a/x itself, and deleting the supposed copy
  // would delete the source.
  for (const char* mount : {"src dst/deep", "src/a dst/deep", "dst/deep src/b", "src/b dst"}) {
    // The single quotes leave $K to the inner shell, so it has to be in the environment. The mount
    // disappears with the namespace, so the trees read afterwards are the real folders.
    const Outcome outcome =
        shell(std::string("unshare -rm sh -c 'mount --bind ") + mount + " && $K 1on1 src -deleteinto dst -kill'");
    EXPECT_THAT(outcome, ExitsWith(2)) << mount;
    // The message is checked beside the status so that a mount that failed cannot pass for a
    // refusal.
    EXPECT_THAT(outcome.screen, HasSubstr("src/ and dst/ overlap")) << mount;
    EXPECT_EQ(read_tree("."), before) << mount;
    EXPECT_EQ(dates(), source_dates) << mount;
  }
}

// Nor does an overlay, whose files have its own device: a layer of the view inside the other folder, or around it.
TEST_F(OneOnOne, RefusesFoldersThatAnOverlayJoins) {
  // Unlike the bind mounts above, this asks for a mount namespace without a user namespace, so it
  // needs real root and is skipped otherwise.
  if (shell("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  shell("mkdir -p lo w wu");
  const Tree source = read_tree("src"), target = read_tree("dst");
  const auto dates = [&] { return shell("find src dst -printf '%p %T@\\n'").screen; };  // a probe would change them
  const std::string old_dates = dates();
  // In the first entry a file deleted in dst/deep vanishes from src/a, the writable layer. In the
  // second src is the read-only layer, so its files would be found again in dst/deep as their own
  // copies. The next two turn the roles of src and dst round, and the last shows src as the whole
  // of dst.
  const struct {
    const char* layers;
    const char* view;
  } overlays[] = {
      {"lowerdir=$PWD/lo,upperdir=$PWD/src/a", "dst/deep"}, {"lowerdir=$PWD/src,upperdir=$PWD/wu", "dst/deep"},
      {"lowerdir=$PWD/lo,upperdir=$PWD/dst/deep", "src/b"}, {"lowerdir=$PWD/dst,upperdir=$PWD/wu", "src/a"},
      {"lowerdir=$PWD/lo,upperdir=$PWD/src", "dst"},
  };
  for (const auto& [layers, view] : overlays) {
    SCOPED_TRACE(std::string(layers) + " at " + view);
    // An overlay wants an empty work folder, and an upper layer used before may hold traces of
    // that mount, so both are emptied before each round.
    const Outcome outcome = shell("rm -rf w/* wu/*; unshare -m sh -c 'mount -t overlay ov -o " + std::string(layers) +
                                  ",workdir=$PWD/w " + view + " && $K 1on1 src -deleteinto dst -kill'");
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr("src/ and dst/ overlap"));
    EXPECT_EQ(read_tree("src"), source);
    EXPECT_EQ(read_tree("dst"), target);
    EXPECT_EQ(dates(), old_dates);
  }
}

TEST_F(OneOnOne, AnEqualDigestAloneDeletesNothing) {
  // QUICK does not look at this byte.
  write_file("src/big", random_content(200'000));
  // Both files must start out equal, so that the flipped byte is the sole difference. Name, size
  // and quick digest then agree, and just a comparison of the contents can tell them apart.
  write_file("dst/big", random_content(200'000));
  flip_byte("dst/big", 50'000);
  EXPECT_THAT(run("1on1 src -deleteinto dst -kill -quick").screen, HasSubstr("Kept dst/big"));
  EXPECT_TRUE(exists("dst/big"));
}

TEST_F(OneOnOne, FailuresDoNotWrapRoundToSuccess) {
  // An exit status keeps eight bits: 256 failures passed on as they are would come out as 0, which
  // reads as success. The count has to stop at 255.
  for (int i = 0; i < 256; ++i) write_file("dst/locked/" + std::to_string(i), "same");
  // Deleting needs write permission on the folder, which mode 555 takes away. Root would ignore
  // the mode, so the command runs unprivileged.
  EXPECT_THAT(shell_unprivileged("chmod 555 dst/locked; $K 1on1 src -deleteinto dst -kill -checksum"), ExitsWith(255));
}

// k

class KillExtras : public Sandbox {
 protected:
  // Version 1 of the archive holds src, and out is an exact copy of it, so each test starts with
  // no extras and adds its own. The check is an EXPECT because a constructor cannot use ASSERT,
  // which returns from the function.
  KillExtras() {
    write_tree("src", archived_);
    write_tree("out", archived_);
    EXPECT_THAT(run("a a.zpaq src -forcewindows"), ExitsWith(0));
  }

  // Types back whichever word the command asks for.
  Outcome confirmed(const std::string& arguments) const {
    // The first run supplies the question, grep cuts the word out of it, and the second run reads
    // that word as its answer. The status is that of the second run, the last in the pipe. Both
    // runs must see the same extras, or the word would not fit.
    return shell("$K k " + arguments + " | grep -o 'kilL[0-9]*' | $K k " + arguments);
  }

  const Tree archived_ = {
      {"$RECYCLE.BIN/", ""}, {"$RECYCLE.BIN/f", "1"}, {"src/", ""}, {"src/.DS_Store", "2"}, {"x.txt", "3"}};
};

TEST_F(KillExtras, DeletesOnlyAfterTheRightWord) {
  // Four extras: the file and the three folders a/, a/b/ and a/b/c/. A wrong number and no answer
  // at all both end with 1 and leave them alone.
  write_tree("out", {{"extra", "abc"}, {"a/b/c/", ""}});
  EXPECT_THAT(shell("echo kilL4 | $K k a.zpaq src -to out"), ExitsWith(1));
  EXPECT_THAT(run("k a.zpaq src -to out"), ExitsWith(1));
  EXPECT_TRUE(exists("out/extra"));

  EXPECT_THAT(shell("echo kilL7 | $K k a.zpaq src -to out"), ExitsWith(0));
  EXPECT_EQ(read_tree("out"), archived_);
}

TEST_F(KillExtras, FollowsTheVersionRead) {
  // Version 2 lacks x.txt. Read up to version 1 the file is archived and stays in out; read to the
  // end it is an extra and goes.
  shell("rm src/x.txt; $K a a.zpaq src -forcewindows");
  EXPECT_THAT(confirmed("a.zpaq src -to out -until 1"), ExitsWith(0));
  EXPECT_TRUE(exists("out/x.txt"));
  EXPECT_THAT(confirmed("a.zpaq src -to out"), ExitsWith(0));
  EXPECT_FALSE(exists("out/x.txt"));
}

TEST_F(KillExtras, NoOptionOrSpellingMakesArchivedFilesExtras) {
  // A filter that narrowed the archive's list but not the folder's would turn the files left out
  // into extras. The same would happen if a doubled or trailing slash kept the two lists from
  // matching.
  for (const char* arguments : {"src -to out/", "src/ -to out", "src// -to ./out//", "src -to out -only '*.txt'",
                                "src -to out -nomac", "src -to out -all", "src -to out -not src/x.txt"}) {
    EXPECT_THAT(run(std::string("k a.zpaq ") + arguments).screen, HasSubstr("Nothing to do")) << arguments;
  }
}

TEST_F(KillExtras, SparesTheArchiveItself) {
  // out/kept is not in src, so all of it counts as extra, including the archive being read. The
  // command names that archive through a link, so comparing path strings would not recognise it.
  shell("mkdir out/kept; $K a 'out/kept/b_??.zpaq' src -forcewindows; touch out/kept/extra; ln -s out link");
  EXPECT_THAT(confirmed("'link/kept/b_??.zpaq' src -to out"), ExitsWith(0));
  EXPECT_EQ(shell("ls out/kept").screen, "b_01.zpaq\n");
}

TEST_F(KillExtras, AnIndexThatMayBeIncompleteDeletesNothing) {
  // The set hole_?.zpaq has parts 1 and 3 but no part 2. Together with a flipped byte, a missing
  // archive and folder names that do not match the archived one, each would make files in out look
  // surplus. The refusal must come before the question is asked.
  shell("cp a.zpaq damaged.zpaq; cp a.zpaq hole_1.zpaq; cp a.zpaq hole_3.zpaq; touch out/extra");
  flip_byte("damaged.zpaq", -40);
  for (const char* arguments : {"no.zpaq src", "damaged.zpaq src", "'hole_?.zpaq' src", "a.zpaq sr", "a.zpaq ./src"}) {
    const Outcome outcome = run(std::string("k ") + arguments + " -to out");
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("Captcha")));
  }
  // Without -to there is no folder to compare with, and the status is another one, 255.
  EXPECT_THAT(run("k a.zpaq src"), ExitsWith(255));
}

// d, 1on1 and k: what a deletion can reach.

class DeletionReach : public Sandbox {
 protected:
  struct Case {
    const char* setup;    // runs in a mount namespace of its own, as does the command
    std::string command;  // $K ...
    int status;
  };

  void SetUp() override {
    // The skip stands in SetUp because that also keeps the body of the test from running.
    if (shell("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespaces here";
    write_tree("victim", {{"x", "same\n"}, {"f", "victim's\n"}});
    // This script prints each distinct line found in the files, sorted as comm needs it. Deleting
    // one of two equal files therefore changes nothing, while losing the last copy does. Contents
    // written by the cases should end in a newline, or cat would join two files into one line.
    // Links are not followed, and moved is listed so that a folder put aside by a case still
    // counts.
    write_file("contents", "find data src dst out moved victim -type f -print0 2>/dev/null | xargs -0 cat | sort -u");
    write_file("iamsure", "iamsure\n");
  }

  // Every content there was before the command is there after it, and the folder outside is untouched.
  void expect_no_loss(const Case& test) const {
    SCOPED_TRACE(std::string(test.setup) + " | " + test.command);
    // The generated script lists the contents, runs the command, and prints with LOST each line
    // that was there before and is gone. It ends with the status of the command, not that of the
    // comparison.
    write_file("case",
               std::string(test.setup) + "\nbefore=$(bash contents)\n" + test.command +
                   "\nstatus=$?\ncomm -23 <(echo \"$before\") <(bash contents) | sed 's/^/LOST /'\nexit $status");
    const Tree victim = read_tree("victim");
    // The mounts end with this shell. The clean-up below depends on that: rm -rf data with victim
    // still bound inside would empty victim.
    const Outcome outcome = shell("unshare -m bash case");
    EXPECT_THAT(outcome, ExitsWith(test.status));
    EXPECT_THAT(outcome.screen, Not(HasSubstr("LOST")));
    EXPECT_EQ(read_tree("victim"), victim);
    shell("rm -rf data up wk src dst out moved a.zpaq");
  }
};

TEST_F(DeletionReach, TheSameFileUnderAnotherNameIsNoCopy) {
  // data/0view shows data/lower/x under a second path inside the same folder, with a device and
  // inode that need not match. Status 99 marks a mount that failed, so it cannot be taken for a
  // result of the command.
  const char* overlay =
      "mkdir -p data/lower up wk data/0view; echo only > data/lower/x\n"
      "mount -t overlay overlay -o lowerdir=$PWD/data/lower,upperdir=$PWD/up,workdir=$PWD/wk data/0view || exit 99";
  // The file holding "only" exists once in each case, whether seen through a mount or a hard link.
  // In the last case victim/x has the same content as data/a/x, so following data/v would find a
  // seeming duplicate outside the folder, and data/y is a mere link to the original.
  const Case cases[] = {
      {overlay, "$K d data/ -force <iamsure", 0},
      {overlay, "$K 1on1 data/0view -deleteinto data/lower -kill", 2},  // refused, as a bind mount is
      {"mkdir -p data/a data/b; echo only > data/a/x; mount --bind data/a data/b", "$K d data/ -force <iamsure", 0},
      {"mkdir -p src dst; echo only > src/x; touch dst/x; mount --bind src/x dst/x",
       "$K 1on1 src -deleteinto dst -kill", 0},
      {"mkdir data; echo only > data/x; ln data/x data/y", "$K d data/ -force <iamsure", 0},
      {"mkdir src dst; echo only > src/x; ln src/x dst/x", "$K 1on1 src -deleteinto dst -kill", 0},
      {"mkdir -p data/a; echo same > data/a/x; ln -s ../victim data/v; ln -s a/x data/y", "$K d data/ -force <iamsure",
       0},
  };
  for (const Case& test : cases) expect_no_loss(test);
}

TEST_F(DeletionReach, KillStaysOnTheMountOfItsFolder) {
  write_file("src/x", "kept\n");
  ASSERT_THAT(run("a a.zpaq src"), ExitsWith(0));
  // The clean-up after each case removes a.zpaq, so the cases use a copy under a name that it
  // leaves alone.
  shell("cp a.zpaq archive.zpaq");
  const std::string kill = "k archive.zpaq src -to out";
  // With no answer k ends with 1 as soon as there are extras. The 0 in the second case therefore
  // means that the link gave it nothing to ask about.
  const Case cases[] = {
      {"mkdir -p out/mnt; echo kept > out/x; mount --bind victim out/mnt",
       "$K " + kill + " | grep -o 'kilL[0-9]*' | $K " + kill, 1},
      {"mkdir -p out; echo kept > out/x; ln -s ../victim out/link", "$K " + kill + " </dev/null", 0},
  };
  for (const Case& test : cases) expect_no_loss(test);
}

// An outside folder bound inside the given one holds a copy, or a name of rsync's shape: it is no part of that folder.
TEST_F(DeletionReach, DeletesNothingOnAnotherMountInsideItsFolder) {
  // This is written before expect_no_loss reads victim, so it belongs to the state that must
  // survive.
  write_file("victim/.f.txt.a1B2c3", "victim's temporary\n");
  // victim/x holds "same" as data/a/x does, so data/mnt/x looks like a duplicate to d and sum,
  // while the file above looks like a leftover to rsync. The status 1 shows that the refusal is
  // reported, not passed over.
  const char* bound_in_data = "mkdir -p data/a data/mnt; echo same > data/a/x; mount --bind victim data/mnt";
  const Case cases[] = {
      {bound_in_data, "$K d data/ -force <iamsure", 1},
      {bound_in_data, "$K sum data -kill -force <iamsure", 1},
      {bound_in_data, "$K rsync data -kill", 1},
      {"mkdir -p src dst/mnt; echo same > src/x; mount --bind victim dst/mnt", "$K 1on1 src -deleteinto dst -kill", 1},
  };
  for (const Case& test : cases) expect_no_loss(test);
}

TEST_F(DeletionReach, RenamesNothingOnAnotherMountInsideItsFolder) {
  // The byte 0xff cannot occur in UTF-8, so utf would want to rename this file. data/own may well
  // get a new name, since the comparison looks at contents there; for victim the names count too.
  write_file("victim/bad\xffname", "victim's\n");
  const char* bound_in_data = "mkdir -p data/mnt; echo own > data/own; mount --bind victim data/mnt";
  const Case cases[] = {
      {bound_in_data, "$K utf data -kill", 2},
      {bound_in_data, "$K sum data -rename -force", 2},
  };
  for (const Case& test : cases) expect_no_loss(test);
}

// The folder that holds a duplicate becomes a link to another that holds a copy too, after the scan.
TEST_F(DeletionReach, AFolderSwappedForALinkLeadsNowhere) {
  // Builds a script that holds the command at a chosen system call, moves the folder aside, puts a
  // link to victim in its place and lets the command go on. By default it is held at its first
  // fcntl on folder/x; held replaces those strace options where another moment matters. Waiting
  // for the tracer passes on the command's status.
  const auto swapped = [](const std::string& folder, const std::string& command, std::string held = "") {
    if (held.empty()) held = "-P " + folder + "/x -e inject=fcntl:signal=STOP:when=1";
    return start_stopped("run", held, command) + "mv " + folder + " moved; ln -s $PWD/victim " + folder +
           "; kill -CONT $run; wait $run_tracer";
  };
  // In the first case data/z/x was found to be a copy of data/a/x. After the swap that path leads
  // to victim/x, which also holds "same", so even a new comparison by path would agree to the
  // deletion. The file must be reached through the folder that was scanned.
  const Case cases[] = {
      {"mkdir -p data/a data/z; echo same > data/a/x; echo same > data/z/x",
       swapped("data/z", "$K d data/ -force <iamsure"), 1},
      {"mkdir -p src dst/z; echo same > src/x; echo same > dst/z/x",
       swapped("dst/z", "$K 1on1 src -deleteinto dst -kill"), 1},
      {"mkdir -p data/z; echo same > data/z/x", swapped("data/z", "$K sum data -rename -force"), 2},
      // The mirror's surplus, held while it looks for the first one in the master.
      {"mkdir -p src/z dst/a dst/y; echo kept > src/z/k; echo same > dst/a/x; echo same > dst/y/x",
       swapped("dst/y", "$K r src dst -kill", "-P src/a -e inject=newfstatat:signal=STOP:when=1"), 2},
      {"mkdir -p src/y dst/a dst/y; echo kept > src/y/k; echo same > dst/a/x; echo same > dst/y/x",
       swapped("dst/y", "$K r src dst -kill", "-P src/a -e inject=newfstatat:signal=STOP:when=1"), 2},
      // Held as its first copy gets its name; the second, of x, is still to go.
      {"mkdir -p src/y dst/y; echo 1 > src/y/a; echo other > src/y/x",
       swapped("dst/y", "$K r src dst -kill", "-e inject=rename,renameat,linkat:signal=STOP:when=1"), 2},
  };
  for (const Case& test : cases) expect_no_loss(test);
}

TEST_F(DeletionReach, KillWaitingForItsWordFollowsNoSwappedFolder) {
  write_file("src/x", "kept\n");
  ASSERT_THAT(run("a a.zpaq src"), ExitsWith(0));
  // k is held here by its own question. Opening the fifo with <> neither blocks nor gives an end
  // of file, so k waits until the word is written. The swap happens after the question appears in
  // listing, and victim/f has the name and content of the extra that was listed.
  const Case swapped = {"mkdir -p out/extra; echo kept > out/x; echo victim\\'s > out/extra/f; mkfifo word",
                        "$K k a.zpaq src -to out <>word >listing & k=$!\n"
                        "end_at_exit $k\n"
                        "wait_for $k 'the question of k' grep -q 'Captcha to' listing || exit 99\n"
                        "mv out/extra moved; ln -s $PWD/victim out/extra\n"
                        "grep -o 'kilL[0-9]*' listing >word || exit 99; wait $k",
                        1};
  expect_no_loss(swapped);
}

// A duplicate written to between its compare and its deletion is no longer a copy, and a file written to once it was
// hashed is not named after that digest.
TEST_F(DeletionReach, AFileRewrittenAfterTheCompareStays) {
  // The stop comes at the given close of the file, so the number depends on how often the command
  // opens it: d has hashed and then compared it by the second close, 1on1 by the third, and sum
  // has hashed it by the first. A change in how they read files means adjusting these numbers.
  const auto rewritten = [](const std::string& file, int closes, const std::string& command) {
    return start_stopped("run", "-P " + file + " -e inject=close:signal=STOP:when=" + std::to_string(closes), command) +
           "echo other >" + file + "; kill -CONT $run; wait $run_tracer";
  };
  const Case cases[] = {
      {"mkdir -p data/a data/z; echo same > data/a/x; echo same > data/z/x",
       rewritten("data/z/x", 2, "$K d data/ -force <iamsure"), 1},
      {"mkdir -p src dst/z; echo same > src/x; echo same > dst/z/x",
       rewritten("dst/z/x", 3, "$K 1on1 src -deleteinto dst -kill"), 1},
      {"mkdir data; echo same > data/x", rewritten("data/x", 1, "$K sum data -rename -force"), 1},
  };
  // "other" is written after the list of contents was taken, so the expected status is what shows
  // that the file was noticed. Overwriting data/x loses no line in the last case, because victim/x
  // holds "same" as well.
  for (const Case& test : cases) {
    expect_no_loss(test);
  }
}

// utf

using NameRepair = Sandbox;

TEST_F(NameRepair, RepairsFoldersFromTheTopAndThenFiles) {
  const Tree broken = {
      {"bad?/", ""}, {"bad?/ok/", ""}, {"bad?/ok/sub{1}/", ""}, {"bad?/ok/sub{1}/R&D", "1"}, {"é", "2"}};
  // The top folder has a name outside ASCII as well and must keep it: just what lies below is
  // repaired.
  write_tree("rööt", broken);
  EXPECT_THAT(run("utf rööt").screen, ContainsRegex("UTF-8 files: +2"));
  EXPECT_EQ(read_tree("rööt"), broken);

  // Only the folders whose own names change are counted: ok/ moves with bad?/ and is not renamed onto itself.
  const Outcome repaired = run("utf rööt// -kill");
  EXPECT_THAT(repaired, ExitsWith(0));
  EXPECT_THAT(repaired.screen, AllOf(ContainsRegex("UTF-8 dirs: +2\n"), HasSubstr("errors 0 renamed 2\n")));
  // Replacement goes byte by byte for é, whose two bytes become two underscores, while & becomes
  // _and_. Once bad?/ is bad_/, the old path of sub{1}/ no longer exists, so deeper entries have
  // to be found under the new name.
  EXPECT_EQ(
      read_tree("rööt"),
      (Tree{{"bad_/", ""}, {"bad_/ok/", ""}, {"bad_/ok/sub(1)/", ""}, {"bad_/ok/sub(1)/R_and_D", "1"}, {"__", "2"}}));
}

TEST_F(NameRepair, NeverReplacesAFile) {
  // Both names come out as __.txt. The first takes it, and the second must keep its own name, as a
  // plain rename would silently replace the first file.
  write_tree("u", {{"è.txt", "first"}, {"é.txt", "second"}});
  EXPECT_THAT(run("utf u -kill"), Not(ExitsWith(0)));
  EXPECT_EQ(read_tree("u"), (Tree{{"__.txt", "first"}, {"é.txt", "second"}}));
}

TEST_F(NameRepair, AFolderThatKeepsItsNameKeepsItsContent) {
  // a?/ cannot become a_/, which exists already. The path to what lies below must then go on using
  // the old name: sub?/ is repaired in place, and f is neither lost nor moved into a_/.
  write_tree("u", {{"a?/sub?/f", "mine"}, {"a_/", ""}});
  EXPECT_THAT(run("utf u -kill"), ExitsWith(2));
  EXPECT_THAT(run("utf u -kill -force"), ExitsWith(1));
  EXPECT_EQ(read_tree("u"), (Tree{{"a?/", ""}, {"a?/sub_/", ""}, {"a?/sub_/f", "mine"}, {"a_/", ""}}));
}

// The folder of the second file becomes a link to another folder after the rescan.
TEST_F(NameRepair, RenamesNothingThroughAFolderSwappedForALink) {
  // The same broken name waits in the outside folder, so a rename of z/b?d by its path would hit
  // this file once u/z is a link.
  const Tree outside = {{"b?d", "theirs"}};
  write_tree("outside", outside);
  write_tree("u", {{"a/b?d", "1"}, {"z/b?d", "2"}});
  EXPECT_THAT(shell(start_stopped("run", "-e inject=renameat2:signal=STOP:when=1", "$K utf u -kill") +
                    "mv u/z moved; ln -s $PWD/outside u/z; kill -CONT $run; wait $run_tracer"),
              ExitsWith(2));
  EXPECT_EQ(read_tree("outside"), outside);
}

// rsync

using RsyncLeftovers = Sandbox;

TEST_F(RsyncLeftovers, OnlyTemporaryNamesAreListedAndDeleted) {
  // Each name misses the shape by one thing: a dash in the suffix, an extension of five letters,
  // no leading dot, a suffix of five characters, or being a folder.
  const Tree kept = {{".report.pdf.a1B-c3", ""},
                     {".report.xhtml.a1B2c3", ""},
                     {"report.pdf.a1B2c3", ""},
                     {".a.b.a1B2c", ""},
                     {".dir.pdf.a1B2c3/", ""}};
  write_tree("d", kept);
  write_file(".report.pdf.a1B2c3", "outside");
  EXPECT_THAT(run("rsync d"), ExitsWith(2));

  // If the backslash were taken for a separator, the second name would lead to the file above d.
  // The third would run touch x if the printed script did not quote it properly.
  write_tree("d", {{".report.pdf.a1B2c3", ""}, {"..\\.report.pdf.a1B2c3", ""}, {".$(touch x)\"`.txt.abcdef", ""}});
  const Tree littered = read_tree("d");
  EXPECT_THAT(run("rsync d"), ExitsWith(0));
  EXPECT_EQ(read_tree("d"), littered);

  // The dry run's lines are a script that does what -kill does.
  EXPECT_THAT(shell("cp -r d e; $K rsync e -noeta | grep '^rm ' | sh && $K rsync d -kill"), ExitsWith(0));
  // d was cleaned by -kill and e by the printed rm lines, so equal results show that both do the
  // same.
  EXPECT_EQ(read_tree("d"), kept);
  EXPECT_EQ(read_tree("e"), kept);
  EXPECT_TRUE(exists(".report.pdf.a1B2c3"));
  EXPECT_FALSE(exists("x"));
  EXPECT_THAT(run("rsync absent -kill"), ExitsWith(1));
}

// z

using EmptyFolders = Sandbox;

TEST_F(EmptyFolders, GoDeepestFirstWithTheTop) {
  // s/a/ keeps its file and so must stay, although s/a/c/ below it goes, and s/a.x/ merely begins
  // like it. The snapshot folder is empty too but is not to be touched.
  write_tree(".", {{"r/a/b/", ""}, {"s/a/b/file", ""}, {"s/a/c/d/", ""}, {"s/a.x/", ""}, {"s/.zfs/snapshot/", ""}});
  const Tree before = read_tree(".");
  // The three are r/a/b/, r/a/ and r/ itself: a folder counts if nothing but empty folders lies
  // below it.
  EXPECT_THAT(run("z r").screen, ContainsRegex("Empty folders +3 on <<r>>"));
  EXPECT_EQ(read_tree("."), before);

  const Outcome removal = run("z r/ s -kill");
  EXPECT_THAT(removal, ExitsWith(0));
  EXPECT_THAT(removal.screen, HasSubstr("runs 0003, highlanders 0 <<r>>"));
  EXPECT_FALSE(exists("r"));
  EXPECT_EQ(read_tree("s"), (Tree{{".zfs/", ""}, {".zfs/snapshot/", ""}, {"a/", ""}, {"a/b/", ""}, {"a/b/file", ""}}));
}

TEST_F(EmptyFolders, WhatCannotBeSeenIsNotEmpty) {
  write_tree(".", {{"r/closed/", ""}, {"target/empty/", ""}, {"s/", ""}});
  // Root could read a folder of mode 0, so this runs unprivileged. An unreadable folder must count
  // as occupied, and a link is not followed, whether it is found below a folder or given as the
  // argument.
  const Outcome outcome = shell_unprivileged(
      "chmod 0 r/closed; ln -s target link; ln -s ../target s/link\n"
      "$K z r link s -kill");
  EXPECT_THAT(outcome, ExitsWith(3));
  EXPECT_TRUE(exists("r/closed") && exists("link") && exists("s/link") && exists("target/empty"));
}

// The empty folders of an outside folder bound below the one given, at the mount or deeper, are none of its own.
TEST_F(EmptyFolders, LeaveWhatAnotherMountShowsBelowTheFolder) {
  if (shell("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespaces here";
  write_tree(".", {{"r/a/", ""}, {"r/d/mount/", ""}, {"elsewhere/empty/deeper/", ""}, {"elsewhere/full/f", "f"}});
  for (const char* mount : {"elsewhere r/d/mount", "elsewhere/empty r/d/mount"}) {
    SCOPED_TRACE(mount);
    const Outcome removal = shell(std::string("unshare -m bash -c 'mount --bind ") + mount + " && $K z r -kill'");
    EXPECT_THAT(removal.screen, AllOf(HasSubstr("Removed <<r/a/>>"), HasSubstr("Kept <<r/d/mount/")));
    EXPECT_TRUE(exists("elsewhere/empty/deeper"));
    // The run has removed r/a, and the next round needs it again to show that folders on the own
    // mount still go.
    shell("mkdir -p r/a");
  }
}

TEST_F(EmptyFolders, CountOnlyWhatCanGoAndNameWhatStays) {
  // r/a/b/, r/a/ and r/mount/ could go, which makes 3. The fifo and the link are contents like any
  // other, so their folders stay and r/ with them: the three Kept lines agree with the status 3.
  write_tree(".", {{"r/a/b/", ""}, {"r/fifo/", ""}, {"r/link/", ""}, {"r/mount/", ""}, {"elsewhere/", ""}});
  shell("mkfifo r/fifo/p; ln -s ../a r/link/l");
  const Outcome dry = run("z r");
  EXPECT_THAT(dry, ExitsWith(3));
  EXPECT_THAT(dry.screen, AllOf(ContainsRegex("Empty folders +3 on <<r>>"), HasSubstr("Kept <<r/fifo/>>"),
                                HasSubstr("Kept <<r/link/>>"), HasSubstr("Kept <<r/>>")));

  const Outcome removal = shell("unshare -m bash -c 'mount --bind elsewhere r/mount && $K z r -kill'");
  if (removal.status == 255) GTEST_SKIP() << "no mount namespaces here";
  // With something mounted on it r/mount/ stays as well, so four folders are kept instead of
  // three.
  EXPECT_THAT(removal, ExitsWith(4));
  EXPECT_THAT(removal.screen, AllOf(HasSubstr("Removed <<r/a/b/>>"), HasSubstr("Removed <<r/a/>>"),
                                    HasSubstr("Kept <<r/mount/>>"), HasSubstr("Kept <<r/fifo/>>")));
  EXPECT_EQ(shell("cd r && find | sort").screen, ".\n./fifo\n./fifo/p\n./link\n./link/l\n./mount\n");
}

TEST_F(EmptyFolders, NamesShowTheirControlCharactersAsEscapes) {
  for (const std::string command : {"z d*", "z d* -kill", "rsync d*"}) {
    // Made anew for each command, as the one with -kill removes them. The names hold a tab, a
    // newline and a terminal sequence: the screen must show them escaped, while the log keeps the
    // raw bytes.
    shell("mkdir -p $'d\\ty/e\\nf' $'d\\ty/g\\e[2J'");
    const Outcome outcome = run_logged(command);
    EXPECT_THAT(outcome.screen, HasSubstr("d\\ty")) << command;
    EXPECT_THAT(outcome.screen, Not(AnyOf(HasSubstr("\t"), HasSubstr("\x1b"), HasSubstr("e\nf")))) << command;
    EXPECT_THAT(outcome.log, HasSubstr("d\ty")) << command;
    if (command != "rsync d*") {
      EXPECT_THAT(outcome.screen, AllOf(HasSubstr("<<d\\ty/e\\nf/>>"), HasSubstr("<<d\\ty/g\\x1b[2J/>>"))) << command;
      EXPECT_THAT(outcome.log, HasSubstr("<<d\ty/e\nf/>>")) << command;
    }
  }
}

// f

class Fill : public Sandbox {
 protected:
  void SetUp() override {
    if (on_medium("1m", "true").status != 0) GTEST_SKIP() << "no private file system can be mounted here";
  }

  // The script sees a file system of that size, and of its own, as the folder m.
  Outcome on_medium(const std::string& size, const std::string& script) const {
    // The size goes into the mount options as it is, so a caller may append others, as in
    // "4m,nr_inodes=2". The file system ends with the namespace, so whatever a test wants to know
    // about m has to be asked inside the script.
    write_file("on-medium", "mount -t tmpfs -o size=" + size + " none m || exit 99\n" + script);
    return shell("mkdir -p m && unshare -rm bash on-medium");
  }
};

TEST_F(Fill, WritesChunksNamedByTheirDigestAndFollowsNoLink) {
  write_file("victim", "untouched");
  // The link stands at the very name the first chunk will get, and writing through it would
  // overwrite victim. The digest of what was written must equal the one in the name, apart from
  // the case of its letters.
  const Outcome outcome = on_medium("1100m", R"(
    chunk='m/ztempdir/zchunk_00000_$B95D42121C14AC3FAD3AB8207E9F309B'
    mkdir m/ztempdir && ln -s "$PWD/victim" $chunk
    echo ok | $K f m/ -force && ls m/ztempdir | wc -l && xxhsum -H2 <$chunk)");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("\n1\nb95d42121c14ac3fad3ab8207e9f309b"));
  EXPECT_EQ(read_file("victim"), "untouched");
}

TEST_F(Fill, AWipeEndsWellOnAFullMediumAndCleansUp) {
  // The medium is meant to run full here, so the lack of space is the normal end of a wipe and not
  // a failure.
  const Outcome outcome = on_medium("4m", "echo ok | $K f m/ -zero -verify && test -z \"$(ls m)\"");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("+OK all OK"));
}

// The medium ends as it began, whenever the run is stopped.
TEST_F(Fill, AStopOrAFailedWriteTakesAwayAllThatTheRunWrote) {
  struct Case {
    std::string limit;
    std::string tracer;
    int status;
  };
  const std::string traced = std::string(kStrace) + R"(-P "$chunk" -e inject=)";
  // Six cases stop the run while it writes, flushes or reads back its chunk. The last makes a
  // write fail: with XFSZ ignored, passing the limit of 307200 blocks of 1024 bytes, 300 MiB,
  // returns an error instead of killing the process.
  const Case cases[] = {{"", traced + "write:signal=TERM:when=1", 1}, {"", traced + "write:signal=INT:when=1", 1},
                        {"", traced + "fsync:signal=TERM:when=1", 1}, {"", traced + "fsync:signal=INT:when=1", 1},
                        {"", traced + "read:signal=TERM:when=1", 1},  {"", traced + "read:signal=INT:when=1", 1},
                        {"trap '' XFSZ; ulimit -f 307200", "", 2}};
  for (const auto& [limit, tracer, status] : cases) {
    // The free space is noted before the run and compared after it, so a file that is unlinked but
    // still held would show too. The second raw string needs the delimiter sh, because its text
    // contains a parenthesis followed by a quote, which would end a plain one.
    const Outcome outcome =
        on_medium("1100m", R"(chunk="$PWD/m/ztempdir/zchunk_00000_\$B95D42121C14AC3FAD3AB8207E9F309B"
      df --output=avail m >before; )" +
                               limit + "\necho ok | " + tracer + R"sh( $K f m/; status=$?
      df --output=avail m | cmp - before && test -z "$(ls -A m)" && exit $status)sh");
    EXPECT_THAT(outcome, ExitsWith(status)) << limit << tracer;
    EXPECT_THAT(outcome.screen, HasSubstr("of the 1 chunk files that this run wrote")) << limit << tracer;
  }
}

// A folder that the run made is moved, and a link to a folder outside put in its place, before the run is stopped.
TEST_F(Fill, RemovesNoFolderThroughAFolderSwappedForALink) {
  const std::string chunk = R"(chunk="$PWD/m/a/b/ztempdir/zchunk_00000_\$B95D42121C14AC3FAD3AB8207E9F309B")";
  // victim has the same sub-folders as the run's own, so removing them by path through the link
  // would succeed. TERM is sent while the process is stopped and acts once CONT lets it go on. The
  // status is that of find, whose list must still name all three folders.
  const Outcome outcome = on_medium(
      "1100m", chunk + "\nmkdir -p victim/b/ztempdir; echo ok >ok\n" +
                   start_stopped("run", R"(-P "$chunk" -e inject=write:signal=STOP:when=1)", "$K f m/a/b/ <ok") +
                   "mv m/a m/moved; ln -s $PWD/victim m/a; kill -TERM $run; kill -CONT $run; wait $run_tracer\n"
                   "find victim");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("of the 1 chunk files that this run wrote"));
  EXPECT_THAT(outcome.screen, HasSubstr("\nvictim\nvictim/b\nvictim/b/ztempdir\n"));
}

// In a shared folder, what another user has put at the name of the work folder.
TEST_F(Fill, NeverWorksInAFolderOfAnotherUser) {
  // These are a closed and an open folder, a link to a folder of the same user, and a plain file
  // that anyone may write. The last two show that the name being taken by something else must not
  // lead to using or replacing it.
  const char* plants[] = {
      "mkdir st/ztempdir && touch 'st/ztempdir/zchunk_00003_$B95D42121C14AC3FAD3AB8207E9F309B'",
      "mkdir -m 777 st/ztempdir && touch 'st/ztempdir/zchunk_00003_$B95D42121C14AC3FAD3AB8207E9F309B'",
      "ln -s $PWD/root st/ztempdir",
      "echo mine >st/ztempdir && chmod 666 st/ztempdir",
  };
  for (const std::string plant : plants) {
    SCOPED_TRACE(plant);
    ASSERT_THAT(shell("rm -rf st root && mkdir -m 1777 st && mkdir root && "
                      "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c \"" +
                      plant + "\""),
                ExitsWith(0));
    // st/ lies in the sandbox itself and not on a small medium, so a run that is not refused would
    // write to the real disk.
    EXPECT_THAT(shell("echo ok | $K f st/ -zero"), ExitsWith(2));
    // Whatever the run had made would belong to another user than 65534. The count below shows
    // that it has not removed the planted entries either.
    EXPECT_EQ(shell("find root st -mindepth 1 -not -user 65534").screen, "");
    EXPECT_EQ(shell("find st -mindepth 1 | wc -l").screen, plant.starts_with("mkdir") ? "2\n" : "1\n");
  }
}

// A link that another user put on the way leads nowhere, not even into a medium of the test's own.
TEST_F(Fill, NeverWorksThroughALinkOfAnotherUserOnTheWay) {
  ASSERT_THAT(shell("mkdir -m 1777 st && setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "
                    "'mkdir -p st/u/a/b && ln -s $PWD/m st/u/up && ln -s $PWD/m st/u/a/b/up'"),
              ExitsWith(0));
  // One link sits right below the other user's folder, the other two folders deeper, so each step
  // of the path has to be checked and not just the last. An empty m shows that nothing was written
  // through them.
  for (const std::string target : {"st/u/up/", "st/u/a/b/up/"}) {
    SCOPED_TRACE(target);
    const Outcome outcome = on_medium("4m", "echo ok | $K f " + target +
                                                " -zero -force; status=$?\n"
                                                "test -z \"$(ls -A m)\" && exit $status");
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr("a link of another user leads to it"));
  }
}

TEST_F(Fill, RemovesWhatAKilledRunLeft) {
  // The name decides: the chunk file goes, while mine stays and with it the folder, which the run
  // did not make.
  const Outcome outcome = on_medium(
      "4m", R"(mkdir m/ztempdir; touch m/ztempdir/mine 'm/ztempdir/zchunk_00003_$B95D42121C14AC3FAD3AB8207E9F309B'
    echo ok | $K f m/ -zero && ls m/ztempdir)");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("Removed 1 chunk files of an earlier run"), HasSubstr("\nmine\n")));
}

TEST_F(Fill, Refusals) {
  EXPECT_THAT(on_medium("4m", "echo ok | $K f m -zero"), ExitsWith(2));
  EXPECT_THAT(on_medium("4m", "echo no | $K f m/ -zero"), ExitsWith(1));
  EXPECT_THAT(on_medium("4m", "echo ok | $K f m/"), ExitsWith(2));
  EXPECT_THAT(on_medium("800m", "echo ok | $K f m/"), ExitsWith(1));
  EXPECT_THAT(on_medium("4m", "mkdir m/other; ln -s other m/ztempdir; echo ok | $K f m/ -zero"), ExitsWith(2));
  // The root folder of the medium takes one of the two inodes, so the work folder can still be
  // made but no chunk file in it.
  EXPECT_THAT(on_medium("4m,nr_inodes=2", "echo ok | $K f m/ -zero"), ExitsWith(2));
  // Too large for the process, not for the medium.
  EXPECT_THAT(on_medium("4m", "trap '' XFSZ; ulimit -f 1024; echo ok | $K f m/ -zero"), ExitsWith(2));
}

}  // namespace
