// l, l -fast, i, fzf and dirsize.

#include <regex>

#include "engine/block_format.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// Runs the program on small archives in a sandbox and holds its exit status, screen, error output
// and log against the expected ones. Archives come by two ways: make_archive adds real files
// through the program itself, while JournalBuilder supplies the bytes directly where a test needs
// fixed dates, many versions or altered blocks. Files stay in place from one command of a test to
// the next, so later checks rest on what earlier steps wrote, removed or damaged, and steps cannot
// be reordered freely.
class Listing : public Sandbox {
 protected:
  // Two commented versions: the second changes d/big, deletes d/gone and adds d/new.
  void make_archive(const std::string& options = "") {
    write_file("d/big", random_content(3000));
    write_file("d/gone", "gone");
    write_file("d/Sub/small", "small");
    // The fixed date of 2001 lets -dateto 2002 pick this file alone, since the others carry the
    // time of the run. A failed ASSERT leaves make_archive only, and the calling test goes on
    // without a complete archive.
    ASSERT_THAT(shell("touch -d '2001-02-03 04:05:06 UTC' d/Sub/small && $K a A d -comment one " + options),
                ExitsWith(0));
    write_file("d/big", random_content(4000));
    write_file("d/new", "new");
    ASSERT_THAT(shell("rm d/gone && $K a A d -comment two " + options), ExitsWith(0));
  }

  // The names of the rows that are neither folders nor versions, each behind its version if it has one.
  std::string listed_files(const std::string& options) const {
    // Exit status 0 is expected here, so an option that should end otherwise needs its own run, as
    // the loop over searches that find nothing has.
    const Outcome outcome = run("l A " + options);
    EXPECT_THAT(outcome, ExitsWith(0));
    // A file row has its ratio or the word del before the sign, whereas a folder has dir and a
    // version has Ver, so neither of those matches. The zeros before a version number are dropped:
    // "del 0002|- d/gone" gives "2|" and "d/gone".
    static const std::regex kRow(R"((?:%|del) (?:0*(\d+\|))?[-+#] +(.*))");
    std::string names;
    for (const std::string& line : split_string(outcome.screen, '\n')) {
      std::smatch row;
      if (std::regex_search(line, row, kRow)) names += (names.empty() ? "" : " ") + row.str(1) + row.str(2);
    }
    return names;
  }
};

TEST_F(Listing, RowsAndTotalsLineUpUnderTheHeader) {
  write_file("A.zpaq", JournalBuilder().folder("d/").file("d/a", random_content(100000)).commit().bytes());
  // 100000 bytes divided by 1024 give 97.66 KB. The folder counts in the total as well, hence 2
  // files for one folder and one file.
  EXPECT_THAT(run("l A").screen,
              HasSubstr("   Date      Time       Size Ratio Name\n"
                        "---------- -------- -------- ----- -----\n"
                        "2020-01-02 03:04:05        0   dir + d/\n"
                        "2020-01-02 03:04:05  100.000  100% # d/a\n\n"
                        "              100.000 (97.66 KB) of 100.000 (97.66 KB) in 2 files shown\n"));
  // The whole screen is compared, so -terse may print neither the header nor the totals.
  EXPECT_EQ(run("l A -terse").screen,
            "2020-01-02 03:04:05 d0755                   0   dir +  d/\n"
            "2020-01-02 03:04:05  0644             100.000  100% #  d/a\n");
}

TEST_F(Listing, OptionsChooseAndOrderTheRows) {
  make_archive();
  // After version 2 the sizes are 4000 for d/big, 5 for d/Sub/small and 3 for d/new, which decides
  // the size cases: 4 to 5 leaves only the small file. Names sort by byte value, so the capital S
  // of d/Sub comes before d/big. With -range the rows are the changes of the chosen versions, and
  // there -minsize 9999 hides none of them.
  const std::pair<const char*, const char*> kCases[] = {
      {"", "d/Sub/small d/big d/new"},
      {"-until 1", "d/Sub/small d/big d/gone"},
      {"-comment ONE", "d/Sub/small d/big d/gone"},
      {"-find sub", "d/Sub/small"},
      {"-not '*big'", "d/Sub/small d/new"},
      {"-not =-", ""},
      {"-minsize 4 -maxsize 5", "d/Sub/small"},
      {"-dateto 2002", "d/Sub/small"},
      {"-orderby size -desc", "d/big d/Sub/small d/new"},
      {"-n 4 -minsize 1000", "d/big"},  // -n counts the hidden rows too
      {"-to x", "x/d/Sub/small x/d/big x/d/new"},
      {"-summary", ""},
      {"-all -find gone", "1|d/gone 2|d/gone"},
      {"-find d/ -replace n/", "n/Sub/small n/big n/new"},
      {"-find d/Sub -replace S", "S/small"},
      {"-all -find d/Sub/ -replace S/", "1|S/small"},
      {"-range ::1 -minsize 9999", "2|d/big 2|d/gone 2|d/new"},
      {"-all -only '*e'", "1|d/gone 2|d/gone"},
  };
  for (const auto& [options, names] : kCases) EXPECT_EQ(listed_files(options), names) << options;

  const std::string screen = run("l A -all").screen;
  // The count is 2 for d/big and d/new, or 3 if the folder d/ is recorded again because its own
  // date changed with its entries.
  EXPECT_THAT(screen, ContainsRegex("Ver 0002\\|Files: changed/added [23] removed 1 <<two>>\n"));
  EXPECT_THAT(screen, ContainsRegex("0002\\|# d/big\ndeleted +0   del 0002\\|- d/gone\n.*0002\\|\\+ d/new"));
  EXPECT_THAT(run("l A -comment three"), ExitsWith(1));
  // What -find does not name as whole components is no row, and a search that finds nothing says so.
  for (const char* options :
       {"-find nothing", "-find d/Su -replace S", "-find ub/ -replace S", "-all -find /d -replace S", "-only '*.xls'",
        "-all -only '*.xls'", "-not '*.xls'", "-all -not d/Su"}) {
    // The exclusions in this list fail as well: a -not that excludes nothing counts as a search
    // without a match, although every file could still be listed.
    const Outcome outcome = run(std::string("l A ") + options);
    EXPECT_THAT(outcome, ExitsWith(1)) << options;
    // The absence of "S/" shows that -replace did not rewrite a name that was matched by only a
    // part of a component.
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr("Nothing in the archive matches -"), Not(HasSubstr("S/")))) << options;
  }
  // The archive has two versions, so asking for its last three is an error and not a shorter list.
  EXPECT_THAT(run("l A -range ::3"), ExitsWith(2));
}

// As a part of another archive that was built on the same first version would have it.
// Past 2100 and before 1970 too, a file is listed with the date that it is restored with.
TEST_F(Listing, DatesAreThoseThatTheRestoreGives) {
  EXPECT_THAT(shell(R"sh(set -e
    mkdir d; touch d/a d/b d/c
    touch -d '2106-02-07 12:00:00 UTC' d/a; touch -d '2446-05-10 01:02:03 UTC' d/b; touch -d @-1 d/c
    $K a A d >/dev/null; $K x A -to o/ >/dev/null
    for f in a b c; do
      restored=$(TZ=UTC date -r o/d/$f '+%F %T')
      [ "$restored" = "$(TZ=UTC date -r d/$f '+%F %T')" ] && $K l A | grep -q "^$restored .* d/$f$"
    done)sh"),
              ExitsWith(0));
  // The file d/c was touched at @-1, one second before the start of 1970 in UTC.
  EXPECT_THAT(run("l A").screen, HasSubstr("1969-12-31 23:59:59 "));
}

TEST_F(Listing, EveryReaderWarnsOfAVersionDatedBeforeTheOneItFollows) {
  JournalBuilder ours, theirs;
  ours.file("a", "1").commit().file("b", "2").commit();
  // A fresh builder starts its dates again at 2024-01-01, so its first version, appended behind
  // two others, becomes version 3 with a date one day before that of version 2.
  write_file("A.zpaq", ours.bytes() + theirs.remove("a").commit().bytes());
  for (const std::string command : {"l A", "i A", "t A", "x A -to o", "dump A", "dirsize A d", "p A.zpaq"}) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(1)) << command;
    EXPECT_THAT(outcome.screen, HasSubstr("Version 3 is dated 2024-01-01 12:00:00, before version 2 of "
                                          "2024-01-02 12:00:00"))
        << command;
  }
}

TEST_F(Listing, AVersionNumberPastTheLastIsNoLastVersion) {
  make_archive();
  // A bare number is a version even if it looks like a year: 2025 is refused just as 3 is. Only
  // the form with dashes, tried further down, is taken as a date, and a date need not be that of a
  // version.
  for (const char* until : {"3", "2025", "999999"}) {
    const Outcome listed = run(std::string("l A -until ") + until);
    EXPECT_THAT(listed, ExitsWith(1)) << until;
    EXPECT_THAT(listed.screen,
                HasSubstr("There is no version " + std::string(until) + ": the last one is version 2\n"));
  }
  EXPECT_THAT(run("l A -until 2"), ExitsWith(0));
  EXPECT_THAT(run("l A -until 2024-2-29"), ExitsWith(0));

  // Behind a missing part the versions are read, and keep their numbers.
  ASSERT_THAT(
      shell("mkdir d; for v in 1 2 3; do echo $v >d/$v; $K a 'm_?.zpaq' d >/dev/null || exit; done; rm m_2.zpaq"),
      ExitsWith(0));
  // Only two versions can be read here, yet 3 is accepted, because the limit is compared with the
  // number of the last version and not with a count of those read. The missing part alone accounts
  // for status 1.
  const Outcome listed = run("l 'm_?.zpaq' -until 3");
  EXPECT_THAT(listed, ExitsWith(1));
  EXPECT_THAT(listed.screen, AllOf(HasSubstr("Version 2 was in m_2.zpaq, which is missing"), HasSubstr(" d/3\n"),
                                   Not(HasSubstr("There is no version"))));
}

TEST_F(Listing, NamesAndDigestsAgreeWithOtherTools) {
  make_archive("-sha256");
  // LC_ALL=C makes sort go by byte value as fzf does; another locale could put d/big before
  // d/Sub/small.
  EXPECT_EQ(run("fzf A").screen, shell("find d -type f | LC_ALL=C sort").screen);
  // Its output is the names, for other programs: no deletion, and no word of its own.
  EXPECT_EQ(run("fzf A -all -only '*gone'").screen, "0001|d/gone\n");
  EXPECT_EQ(run("fzf A -comment one").screen, "d/Sub/small\nd/big\nd/gone\n");
  const Outcome unknown = run("fzf A -comment three");
  EXPECT_THAT(unknown, ExitsWith(1));
  // A program that reads the names from standard output must get no text in their place, so the
  // message is looked for among the errors.
  EXPECT_EQ(unknown.screen, "");
  EXPECT_THAT(unknown.errors, HasSubstr("cannot find version comment <<three>>"));
  // sha256sum prints 64 hexadecimal digits in lower case and then the file name, while the listing
  // shows the digits in upper case.
  const std::string digest = "SHA-256: " + to_upper(take_left(shell("sha256sum d/big").screen, 64));
  EXPECT_THAT(run("l A -sha256").screen, HasSubstr(digest));
  EXPECT_THAT(run("l A -checksum").screen, HasSubstr(digest));
  EXPECT_THAT(run("l A").screen, Not(HasSubstr(digest)));
}

// A name that holds a control character would break its row, or steer the terminal.
TEST_F(Listing, NamesShowTheirControlCharactersAsEscapes) {
  // The backslash itself is doubled, so that a real newline, shown as \n, can be told from a name
  // that holds a backslash and an n. The name with the newline must stay first, because the -fast
  // case below leaves out the first entry.
  const std::pair<std::string, std::string> names[] = {
      {"d/a\nb", "d/a\\nb"}, {"d/t\tc\x1b[2J", "d/t\\tc\\x1b[2J"}, {"d/back\\slash\r", "d/back\\\\slash\\r"}};
  for (const auto& [name, shown] : names) write_file(name, "1");
  ASSERT_THAT(run("a A d -fast -comment $'two\\nlines'"), ExitsWith(0));
  ASSERT_THAT(run("x A -to o"), ExitsWith(0));
  // From here on the files on disk differ from the archived ones, which makes the comparing
  // commands below end with 1 or 2 and print the names of the files that differ.
  for (const auto& [name, shown] : names) write_file(name, "2");

  const std::pair<const char*, int> commands[] = {{"l A", 0},         {"l A -all", 0},          {"l A d", 2},
                                                  {"dump A", 0},      {"l A -fast", 0},         {"v A", 2},
                                                  {"t A -verify", 1}, {"x A -to o -verbose", 0}};
  for (const auto& [command, status] : commands) {
    const Outcome outcome = run_logged(command);
    EXPECT_THAT(outcome, ExitsWith(status)) << command;
    // No escape character at all may reach the screen, whether from a name or from the command
    // itself.
    EXPECT_THAT(outcome.screen, Not(HasSubstr("\x1b"))) << command;
    // The list that add stores has a line for each file: a newline in a name cannot be told there.
    for (const auto& [name, shown] : std::span(names).subspan(std::string_view(command).ends_with("-fast") ? 1 : 0)) {
      EXPECT_THAT(outcome.screen, HasSubstr(shown)) << command;
      EXPECT_THAT(outcome.screen, Not(HasSubstr(name))) << command;
      // The log, unlike the screen, keeps the name with its raw characters.
      EXPECT_THAT(outcome.log, HasSubstr(name)) << command;
    }
  }
  EXPECT_THAT(run("i A").screen, HasSubstr(" <<two\\nlines>>\n"));
  EXPECT_THAT(run("l A -all").screen, HasSubstr(" <<two\\nlines>>"));
  // A list of bare names is for other programs.
  EXPECT_THAT(run("fzf A").screen, HasSubstr("\nd/a\nb\n"));
}

TEST_F(Listing, TheVersionTableAccountsForEveryByte) {
  make_archive();
  // tr removes the dots that group the thousands before awk adds up the seventh column. The sum
  // over the versions must be the size of the archive file, so bytes left out of the table or
  // counted twice would show.
  EXPECT_EQ(shell("$K i A | tr -d . | awk '/^V0/ { bytes += $7 } END { print bytes }'").screen,
            shell("stat -c %s A.zpaq").screen);
  // Version 1 adds five entries: the folders d/ and d/Sub/ and the files d/big, d/gone and
  // d/Sub/small.
  EXPECT_THAT(run("i A").screen, ContainsRegex("V00000001 .* \\+00000005 -00000000 .* <<one>>\nV00000002 .* <<two>>"));
  EXPECT_THAT(run("i A -range ::1").screen, testing::AllOf(HasSubstr("V00000002"), Not(HasSubstr("V00000001"))));
}

TEST_F(Listing, VersionsAreNotToldByTheLengthOfAName) {
  JournalBuilder journal;
  // The folder's name looks just like the number that precedes a row under -all, so code that
  // recognised versions by such digits would confuse the two.
  journal.folder("0001/").commit();
  write_file("A.zpaq", journal.bytes());
  EXPECT_THAT(run("l A -all").screen, HasSubstr("dir 0001|+ 0001/\n"));

  // Each c block opens another version without adding a file, which reaches 10000 cheaply. That is
  // the first number with five digits, one more than the list pads to, while the version table
  // pads to eight.
  for (int version = 2; version <= 10000; ++version) journal.journal_block({20250101000000, 'c', 1}, std::string(8, 0));
  write_file("A.zpaq", journal.bytes());
  EXPECT_THAT(run("i A -range ::1").screen, HasSubstr("\nV00010000 "));
  EXPECT_THAT(run("l A -all -find 10000").screen, HasSubstr("Ver 10000|Files"));
}

TEST_F(Listing, DirsizeTotalsEachFolderLargestFirst) {
  JournalBuilder journal;
  journal.folder("a/").folder("a/dir/").file("a/dir/1", "12").file("a/dir.txt", "1234").folder("a/dir/deep/");
  journal.file("a/dir/deep/2", "123").folder("b/Dir/").file("b/Dir/3", "1234567").folder("old/dir/").commit();
  write_file("A.zpaq", journal.remove("old/dir/").commit().bytes());
  // Keeps the rows that end in >> and joins their first and fourth columns, the size and the
  // folder, so one string checks both the totals and their order.
  const auto sizes = [this](const std::string& arguments) {
    return shell("$K dirsize A " + arguments + " | awk '/>>$/ { printf \"%s%s\", $1, $4 }'").screen;
  };
  // A folder is found by a whole component in either case, so b/Dir/ counts and a/dir.txt does
  // not. a/dir/ has 2 bytes of its own and 3 in deep/, which makes 5. old/dir/ was removed in the
  // second version and gets no row.
  EXPECT_EQ(sizes("dir"), "7<<b/Dir/>>5<<a/dir/>>");
  // With -force a folder is listed together with one inside it, and the inner bytes count in both
  // rows: 5 in a/dir/ and 4 in a/dir.txt give 9 for a/.
  EXPECT_EQ(sizes("a/dir a -force"), "9<<a/>>5<<a/dir/>>");
  // The word dir found two folders without -force, but with it the run ends 1, whereas the path
  // a/dir was accepted.
  EXPECT_THAT(run("dirsize A a dir -force"), ExitsWith(1));
  EXPECT_THAT(run("dirsize A"), ExitsWith(2));
  // What matched nothing is named, with and without -force.
  for (const char* arguments : {"nothing", "dir nothing", "a nothing -force"}) {
    const Outcome outcome = run(std::string("dirsize A ") + arguments);
    EXPECT_THAT(outcome, ExitsWith(1)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr("cannot find folder in the archive <<nothing/>>")) << arguments;
  }
}

TEST_F(Listing, AMissingOrDamagedArchiveIsNeverASuccess) {
  write_file("A.zpaq", JournalBuilder().file("kept", "1").commit().file("lost", "2").commit().bytes());
  // The byte lies near the end, in what the second version wrote, so the first version stays
  // readable and "kept" must still be listed.
  flip_byte("A.zpaq", -40);
  for (const std::string command : {"l", "i", "fzf", "collision", "dump", "dirsize"}) {
    const char* argument = command == "dirsize" ? " d" : "";
    // An absent archive ends fzf with 255, where the other commands end with 2.
    EXPECT_THAT(run(command + " absent" + argument), ExitsWith(command == "fzf" ? 255 : 2)) << command;
    const Outcome damaged = run(command + " A" + argument);
    EXPECT_THAT(damaged, ExitsWith(1)) << command;
    EXPECT_THAT(damaged.screen, Not(HasSubstr("this is good")));
  }
  EXPECT_THAT(run("l A").screen, HasSubstr("kept"));
  EXPECT_THAT(run("l absent -fast"), ExitsWith(2));

  // Only a model's program can loop, and no checksum covers it: the work budget ends the block, however much memory
  // the block declares (here an M of 2^30 bytes for the looping program).
  JournalBuilder journal;
  // The last commit is given its own method, so that its version has a block with a program that
  // can be made to loop, behind a first version that is left intact.
  journal.file("kept", "1").commit().file("lost", "2").commit("x0,0ci1");
  std::string looping_archive = with_endless_context_program(journal.bytes());
  using namespace engine::block_format;
  // The search runs from the end and so finds the last block. Behind its marker come the level,
  // the program type, two bytes of header length and hh, five bytes in all, and then hm.
  const size_t hm = looping_archive.rfind(kLocatorTag) + kLocatorTag.size() + kBlockMarker.size() + 5;  // behind hh
  looping_archive[hm] = 30;
  write_file("A.zpaq", looping_archive);
  for (const std::string command : {"l", "i", "fzf", "collision", "dump", "dirsize", "t", "x"}) {
    const char* argument = command == "dirsize" ? " d" : command == "x" ? " -to o" : "";
    // timeout ends with 124 when it has to stop the command, so a run that hangs cannot pass for
    // the expected status 1.
    const Outcome looping = shell("timeout 120 \"$K\" " + command + " A" + argument);
    EXPECT_THAT(looping, ExitsWith(1)) << command;
    EXPECT_THAT(looping.screen, HasSubstr("ZPAQL work budget exceeded")) << command;
  }
  EXPECT_THAT(run("l A").screen, HasSubstr("kept"));
}

TEST_F(Listing, ReadersGoOnBehindAMissingPartAndSayWhenMoreFollow) {
  for (const char* file : {"d/1", "d/2", "d/3"}) {
    write_file(file, file);
    ASSERT_THAT(run("a 'A_?\?' d"), ExitsWith(0));
  }
  ASSERT_THAT(shell("mv A_02.zpaq away"), ExitsWith(0));
  const std::string hole = "38716: [2] AT LEAST ONE HOLE DETECTED! <<A_02.zpaq>>";
  // The round with the following part must come first, since the other one deletes A_03.zpaq.
  // After that nothing behind the hole shows that a second part existed, so the same commands end
  // with 0 and log no hole.
  for (const bool part_follows : {true, false}) {
    if (!part_follows) {
      ASSERT_THAT(shell("rm A_03.zpaq"), ExitsWith(0));
    }
    for (const std::string command : {"l 'A_?\?'", "t 'A_?\?'", "x 'A_?\?' -to o/ -force", "dump 'A_?\?'"}) {
      const Outcome outcome = run_logged(command);
      EXPECT_THAT(outcome, ExitsWith(part_follows ? 1 : 0)) << command;
      EXPECT_EQ(contains(outcome.log, hole), part_follows) << command;
    }
  }
  // Each file holds its own path, so the text tells which ones were restored: d/2 was in the part
  // moved away. d/3 remains from the first round, as its part is gone in the second.
  EXPECT_EQ(shell("cat o/d/*").screen, "d/1d/3");
}

TEST_F(Listing, FastShowsWhatTheLastAddStoredEvenInEncryptedParts) {
  write_file("d/old", "old");
  ASSERT_THAT(run("a 'A_?\?' d -fast -key k"), ExitsWith(0));
  write_file("d/new", "new");
  ASSERT_THAT(run("a 'A_?\?' d -fast -key k"), ExitsWith(0));
  const Outcome fast = run("l 'A_?\?' -fast -key k");
  EXPECT_THAT(fast, ExitsWith(0));
  // The 3 is the size of d/new in bytes. Only the second add's list is shown, so d/old, stored by
  // the first, must be absent.
  EXPECT_THAT(fast.screen, HasSubstr(" 3 d/new\n\nFast file list for version 2\n"));
  EXPECT_THAT(fast.screen, Not(HasSubstr("d/old")));
  EXPECT_EQ(run("fzf 'A_?\?' -key k -only d").screen, "d/new\nd/old\n");
  EXPECT_THAT(run("l 'A_?\?' -fast -key wrong").screen, HasSubstr("password incorrect"));

  // The list stored for -fast cannot answer these selections, so the command says so and gives the
  // ordinary list. d/old proves that, because the stored list of version 2 does not name it.
  for (const std::string selection : {"-all", "-only d", "-not d/new", "-find d", "-until 1", "-collision"}) {
    EXPECT_THAT(run("l 'A_?\?' -fast -key k " + selection).screen,
                testing::AllOf(HasSubstr("cannot do -fast"), HasSubstr("d/old")))
        << selection;
  }
}

TEST_F(Listing, FastTrustsNoFieldOfThePointer) {
  const std::string list = "the stored list";
  const std::string sound = JournalBuilder().file("real", list).commit().bytes();
  // The last block tag before the name of the h block is where that block begins, which gives the
  // true offset for the pointers below.
  const std::string h_offset = std::to_string(sound.rfind("7kSt", sound.find("h0000000001")));
  // This is the true hash of the 15 bytes of the list, so in the cases that use it the fault lies
  // in another field.
  const std::string hash = "|1|XXHASH:" + format_hex64(xxh64_of_buffer(list.data(), list.size())) + "|tag";
  const struct {
    std::string fields;
    int status;
    const char* shows;
  } kCases[] = {
      {"104|15|" + h_offset + "|1|2" + hash, 0, "the stored list"},
      {"104|15|" + h_offset + "|1|4000000000" + hash, 0, "# real"},
      {"104|15|" + h_offset + "|2|1" + hash, 0, "# real"},
      {"104|99999999999999999999999|" + h_offset + "|1|2" + hash, 0, "# real"},
      {"104|15|999999|1|2" + hash, 0, "# real"},
      {"104", 0, "# real"},
      {"104|15|" + h_offset + "|1|2|1|XXHASH:00|tag", 2, "checksum expecte 00"},
      {h_offset + "|15|" + h_offset + "|1|2" + hash, 2, "error"},
  };
  for (const auto& [fields, status, shows] : kCases) {
    // The content of the file "real" serves as the stored list, and the pointer travels as the
    // name of a removed entry. That entry goes into the index behind the h block, so the offset
    // taken from the archive without it still holds.
    write_file("A.zpaq", JournalBuilder().file("real", list).remove("filelistpointer:" + fields).commit().bytes());
    const Outcome outcome = run("l A -fast");
    EXPECT_THAT(outcome, ExitsWith(status)) << fields;
    EXPECT_THAT(outcome.screen, HasSubstr(shows)) << fields;
  }
  write_file("A.zpaq", sound);
  EXPECT_THAT(run("l A -fast").screen, HasSubstr("# real"));
  // Cutting at the last tag removes the final block, so the version is incomplete and the fallback
  // to the ordinary list cannot end well either.
  write_file("A.zpaq", sound.substr(0, sound.rfind("7kSt")));
  EXPECT_THAT(run("l A -fast"), ExitsWith(2));
}

}  // namespace
