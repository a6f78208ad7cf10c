/*
 * Runs the listing commands on a tiny tree and checks which files they show, in which order, and
 * with which totals and exit codes. The fixture's constructor fills d/ anew for each test through
 * the shell helper of Sandbox, and tests that need more files first add folders of their own. Some
 * tests compare the screen as text; others cut it down to bare file names with a shell pipeline,
 * so that the layout of a row does not matter to them.
 */
#include <string>

#include "support/sandbox.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

// Three files, whose orders by name, size and date all differ, and one more in a sub-folder.
class FolderListing : public Sandbox {
 protected:
  FolderListing() {
    // By name the order is a, b, c, e; by size c (1 byte), a (2), b (3), e (4); by date b, c, a,
    // e. The sizes add up to 6 in d and 10 with the sub-folder, which are totals that later tests
    // expect.
    shell(
        "mkdir -p d/sub; printf 22 > d/a.txt; printf 333 > d/b.log; printf 1 > d/c.txt; printf 4444 > d/sub/e.txt;"
        "export TZ=UTC; touch -d '2023-04-05 06:07:08' d/a.txt; touch -d 2021-01-01 d/b.log;"
        "touch -d 2022-01-01 d/c.txt; touch -d 2024-01-01 d/sub/e.txt");
  }

  // The first letters of the files that the command lists, in order.
  std::string listed_by(const std::string& command) const {
    // sed prints just the rows that end in a slash, one letter and .txt or .log, cut down to that
    // letter, so headings, totals and folders fall out: /d/b.log gives b.
    return shell(command + " | sed -En 's,.*/([a-z])\\.(txt|log)$,\\1,p' | tr -d '\\n'").screen;
  }
};

TEST_F(FolderListing, SelectsAndOrders) {
  // With both /od and /os the size decides: cabe, where dates would give bcae. With -n 2, dir
  // keeps the end of its list (ab of cab) but find keeps the start (ac of ace). Bounds also order
  // what find shows: bca is by date, cab by size.
  const struct {
    const char* command;
    const char* files;
  } cases[] = {
      {"$K dir d", "abc"},
      {"cd d; $K dir /s", "abce"},
      {"$K dir d /OD", "bca"},
      {"$K dir d /od /os /s", "cabe"},
      {"$K dir 'd/*.txt' /s", "ace"},
      {"$K dir d /os -n 2", "ab"},
      {"$K dir d -find .LOG", "b"},
      {"ln -s $K dir; ./dir d /os", "cab"},
      {"$K find d", "abce"},
      {"cd d; $K find . -norecursion", "abc"},
      {"$K find d '*.txt' -n 2", "ac"},
      {"$K find d -find B.LOG", "b"},
      {"$K find d -datefrom 2021-01-01 -dateto 2023-12-31", "bca"},
      {"$K find d -minsize 1 -maxsize 3", "cab"},
      {"$K find d -orderby size -desc", "ebac"},
  };
  for (const auto& [command, files] : cases) EXPECT_EQ(listed_by(command), files) << command;
}

TEST_F(FolderListing, DirKeepsTheClassicLayout) {
  const std::string screen = run("dir d").screen;
  EXPECT_THAT(screen, HasSubstr("\n05/04/2023  06:07                      2 " + folder() + "/d/a.txt\n"));
  EXPECT_THAT(screen, HasSubstr("    <DIR>               " + folder() + "/d/sub/\n"));
  EXPECT_THAT(screen, HasSubstr("\n             3 File                    6 byte\n             2 dir  "));
  // -n shortens the list, not the totals; the duplicate search counts every file too.
  for (const char* options : {"/s -n 1", "/s -xxh3", "/s -xxh3 -n 1"}) {
    EXPECT_THAT(run(std::string("dir d ") + options).screen,
                HasSubstr("\n             4 File                   10 byte\n"))
        << options;
  }
  EXPECT_THAT(run("dir d -utc -checksum -md5").screen,
              ContainsRegex("2023-04-05 06:07:08 +2 \\|\\| MD5:B6D767D2F8ED5D21A44B0E5886680CB9 /"));
}

// -minsize and -maxsize keep files of exactly their size, and a partial date as a bound holds the whole of its period,
// in every command that selects files on disk.
TEST_F(FolderListing, SizeAndDateBoundsMeanTheSameInEveryCommand) {
  const std::pair<const char*, const char*> commands[] = {
      {"find", "$K find b"},
      {"dir", "$K dir b /s"},
      {"sum", "$K sum b -quick"},
      {"a", "rm -f x.zpaq; $K a x.zpaq b -quick >/dev/null && $K l x.zpaq"},
  };
  const struct {
    const char* bounds;
    int64_t edge;  // of size: files of one byte less, of it, and of one more; of date: none
    // In byte order, with one blank between names. 3.2KB is 3276.8 bytes and counts as 3277, so a
    // file of 3277 bytes passes it both as minimum and as maximum.
    const char* kept;
  } cases[] = {
      {"-minsize 3.2KB", 3277, "at more"},
      {"-maxsize 3.2KB", 3277, "at less"},
      {"-minsize 0.5MB", 1 << 19, "at more"},
      {"-maxsize 0.5MB", 1 << 19, "at less"},
      {"-minsize 1.5GB", 3LL << 29, "at more"},
      {"-minsize 7", 7, "at more"},
      {"-maxsize 7B", 7, "at less"},
      {"-minsize 1KB", 1024, "at more"},
      {"-maxsize 1KiB", 1024, "at less"},
      {"-maxsize 0", 0, "at"},
      {"-datefrom 2017 -dateto 2017", 0, "feb1 feb28 first last"},
      {"-datefrom 2017-02 -dateto 2017-02", 0, "feb1 feb28"},
      {"-datefrom 2022-12-25", 0, "xmas xmaslast"},
      {"-dateto 2022-12-24", 0, "after before feb1 feb28 first last"},
      {"-datefrom 2022-12-25_00:00:00 -dateto 2022-12-25_00:00:00", 0, "xmas"},
      {"-datefrom 2022-12-25_23:59 -dateto 20221225235959", 0, "xmaslast"},
  };
  // Each word is split at its first colon: %%:* leaves the name and #*: the date, whose own colons
  // stay.
  const char* dated =
      "mkdir b; export TZ=UTC; for f in before:'2016-12-31 23:59:59' first:'2017-01-01 00:00:00' "
      "feb1:'2017-02-01 00:00:00' feb28:'2017-02-28 23:59:59' last:'2017-12-31 23:59:59' "
      "after:'2018-01-01 00:00:00' xmas:'2022-12-25 00:00:00' xmaslast:'2022-12-25 23:59:59'; do "
      "printf 1 > b/${f%%:*}; touch -d \"${f#*:}\" b/${f%%:*}; done";
  for (const auto& [bounds, edge, kept] : cases) {
    // The edge cannot tell the two kinds apart, because -maxsize 0 has the edge 0 as well.
    const bool by_size = std::string(bounds).find("size") != std::string::npos;
    const std::string sizes = "mkdir b; truncate -s " + std::to_string(edge) + " b/at; truncate -s " +
                              std::to_string(edge + 1) + " b/more" +
                              (edge > 0 ? "; truncate -s " + std::to_string(edge - 1) + " b/less" : "");
    ASSERT_THAT(shell("rm -rf b; " + (by_size ? sizes : std::string(dated))), ExitsWith(0));
    for (const auto& [name, command] : commands) {
      if (std::string(name) == "a" && edge > (1 << 20)) continue;  // nobody waits for 3 GB of zeros
      const Outcome outcome = shell(std::string(command) + " " + bounds);
      write_file("screen", outcome.screen);
      // The commands print different rows, so what counts is the name at the end of a row, where
      // b/ must not be the tail of a longer folder name. sort -u drops repeats, and xargs joins
      // the names with blanks and adds the newline expected below.
      const std::string listed =
          shell(
              "grep -oE '(^|[^a-zA-Z0-9_.])b/[a-z0-9]+ *$' screen | sed 's,.*b/,,; s, *$,,' | LC_ALL=C sort -u | xargs")
              .screen;
      EXPECT_EQ(listed, std::string(kept) + "\n") << name << " " << bounds << "\n" << outcome.screen;
    }
  }
}

TEST_F(FolderListing, FindCountsAllMatches) {
  EXPECT_THAT(run("find d '*.txt' -n 1").screen, HasSubstr("Files 3 for 7 bytes"));
  EXPECT_THAT(run("find d").screen, HasSubstr("Files 4 for 10 bytes"));  // d/ and d/sub/ are folders
  EXPECT_THAT(run("find"), ExitsWith(1));
}

TEST_F(FolderListing, WarnsOfWhatCouldNotBeRead) {
  shell("mkdir e f; printf 1 | tee e/same f/same > f/other; chmod 0 d/sub f/same");
  for (const std::string command : {"$K s d", "$K s d -home", "$K dir d /s", "exec -a dir $K d /s", "$K find d",
                                    "$K dir f -checksum", "$K dir f -xxh3", "$K 1on1 f -deleteinto e"}) {
    EXPECT_THAT(shell_unprivileged(command), ExitsWith(1)) << command;
    EXPECT_THAT(shell_unprivileged(command + " -ignore"), ExitsWith(0)) << command;
  }
  for (const char* arguments : {"s none", "s none -home", "dir none", "find none"}) {
    EXPECT_THAT(run(arguments), ExitsWith(1)) << arguments;
  }
}

TEST_F(FolderListing, NamesShowTheirControlCharactersAsEscapes) {
  // In f the first name now differs in size (22 against 1), the second in content alone (3 against
  // 1). That is why the plain c e f is not asked to show the second.
  shell("mkdir e; printf 1 > $'e/a\\nb'; printf 1 > $'e/t\\tc\\e[2J'; cp -r e f; printf 22 > f/*b; printf 3 > f/t*");
  for (const std::string command : {"dir e", "dir e /s -sha256", "find e", "c e f", "c e f -checksum", "cp e -to g"}) {
    const Outcome outcome = run_logged(command);
    EXPECT_THAT(outcome.screen, HasSubstr("e/a\\nb\n")) << command;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("e/a\nb"))) << command;
    EXPECT_THAT(outcome.log, HasSubstr("e/a\nb\n")) << command;
    if (command != "c e f") {
      EXPECT_THAT(outcome.screen, HasSubstr("e/t\\tc\\x1b[2J\n")) << command;
    }
    EXPECT_THAT(outcome.screen, Not(HasSubstr("\x1b"))) << command;
  }
}

TEST_F(FolderListing, DirGroupsOnlyFilesKnownToBeEqual) {
  // b, x and y hold 333, and z holds 999, of the same size; a and u share the size 2 but cannot be
  // read, so nothing shows whether they are equal.
  shell("cp d/b.log d/x.log; cp d/b.log d/sub/y.log; printf 999 > d/z.log; printf 55 > d/u.txt; chmod 0 d/[au].txt");
  const std::string screen = shell_unprivileged("$K dir d /s -sha256 -maxsize 100").screen;
  EXPECT_THAT(screen, ContainsRegex(" 3 [^\n]*/b.log\n={17} +3 [^\n]*/y.log\n={17} +3 [^\n]*/x.log\n\n"));
  // Two spare copies of 3 bytes make 6. The six files are those that share their size with
  // another: a, b, u, x, y and z.
  EXPECT_THAT(screen, ContainsRegex("Duplicated +6 byte\nHashed +6 files"));
  EXPECT_THAT(screen, Not(ContainsRegex(" [0-9] /[^\n]*/(z.log|[a-z].txt)\n")));
}

}  // namespace
