// The archive against the disk and against hash lists, and the search for SHA-1 collisions.

#include "foundation/numbers.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// The sizes and counts return in the expectations: three files of 200000, 0 and 4 bytes make
// 200.004, and top, top/d and top/d/sub are the three folders. GoogleTest builds a new fixture for
// each test, so the constructor runs anew every time.
class Comparison : public Sandbox {
 protected:
  Comparison() {
    write_file("top/d/data", random_content(200000));
    write_file("top/d/empty", "");
    write_file("top/d/sub/note.txt", "note");
  }
};

TEST_F(Comparison, OneChangedByteIsFoundByEveryRoute) {
  ASSERT_THAT(run("a A top -fast"), ExitsWith(0));
  // The same routes run twice, first on the untouched tree, where they must succeed, then after
  // one byte has changed, where they must all fail.
  const char* kRoutes[] = {"l A top", "l A top -fast", "l A top/d/", "t A top", "t A top -checksum"};
  for (const char* route : kRoutes) EXPECT_THAT(run(route), ExitsWith(0)) << route;
  EXPECT_THAT(run("l A top -checksum").screen, HasSubstr("00000003 == very same bytes 200.004 AND same file count"));
  // Only sizes and contents count.
  EXPECT_THAT(shell("touch -d 2020-01-01 top/d/empty && chmod 600 top/d/empty && $K l A top"), ExitsWith(0));

  // The file keeps its size of 200.000, so a route that compared sizes alone would miss the
  // change.
  flip_byte("top/d/data", -1);
  for (const char* route : kRoutes) {
    const Outcome outcome = run(route);
    EXPECT_THAT(outcome, ExitsWith(2)) << route;
    EXPECT_THAT(outcome.screen, ContainsRegex("\n# [^\n]* 200.000 top/d/data\n! [^\n]* 200.000 top/d/data\n\n"));
  }
  // Two unchanged files and three folders make the 5 that are the same; the changed file is the 1
  // that differs.
  EXPECT_THAT(run("l A top").screen, HasSubstr("00000005 =  same (files 2 and folders 3)\n00000001 #different\n"));
}

TEST_F(Comparison, WhatOnlyOneSideHasIsReported) {
  // The archive also holds other, while top/hollow is made after the add and exists only on disk.
  // Excluding hollow brings the status back to 0, so stored names outside the compared folder do
  // not count as missing.
  ASSERT_THAT(shell("mkdir other && $K a A top other && mkdir top/hollow"), ExitsWith(0));
  EXPECT_THAT(run("l A top"), ExitsWith(1));
  EXPECT_THAT(run("l A top -not top/hollow"), ExitsWith(0));
  EXPECT_THAT(run("l A nowhere"), ExitsWith(1));
  EXPECT_THAT(run("l absent top"), ExitsWith(2));

  // A plus marks what only the disk has and a minus what only the archive has, so a rename appears
  // as one of each. The status rises from 1 to 2.
  const Outcome renamed = shell("mv top/d/sub/note.txt top/d/moved && $K l A top");
  EXPECT_THAT(renamed, ExitsWith(2));
  EXPECT_THAT(renamed.screen, ContainsRegex("\\+ .* top/d/moved\n\\+ .* top/hollow/\n- .* top/d/sub/note.txt\n"));
  EXPECT_THAT(run("l A top -n 1").screen, testing::AllOf(HasSubstr("STOPPED BY"), Not(HasSubstr("note.txt"))));
  // Both names of the 4-byte note fall below the limit, which takes the status from 2 back to 1.
  EXPECT_THAT(run("l A top -minsize 100"), ExitsWith(1));
  // The names are shown as the listing shows them.
  EXPECT_THAT(run("l A top -all").screen, testing::AllOf(HasSubstr(" 0001|top/d/data\n"), Not(HasSubstr("|$1"))));
}

TEST_F(Comparison, AStoredCrcCountsUnlessItIsZero) {
  write_file("f", "text");
  // File and fragment hold the same text, so the stored CRC-32 alone decides. Zero counts as not
  // stored and the comparison succeeds; 1 is a wrong checksum and must be reported.
  for (const uint32_t crc : {0, 1}) {
    JournalBuilder journal;
    const FileChecks checks{.filecrc32 = crc};
    journal.record("f", {journal.fragment("text")}, JournalBuilder::kFileAttr, &checks);
    write_file("A.zpaq", journal.commit().bytes());
    EXPECT_THAT(run("l A f"), ExitsWith(crc == 0 ? 0 : 2));
  }
}

TEST_F(Comparison, NamesAreMappedOnBothSides) {
  // After the move no disk name equals a stored one unless it is mapped. Archive A keeps the paths
  // and B drops them, so each needs its own kind of route.
  ASSERT_THAT(shell("$K a A top && $K a B top/d -nopath && mv top moved"), ExitsWith(0));
  const char* kRoutes[] = {"l A moved -to top", "l A moved -find top -replace moved", "l B moved/d -nopath"};
  for (const char* route : kRoutes) EXPECT_THAT(run(route), ExitsWith(0)) << route;
  shell("rm moved/d/data");
  // Exactly one file may be missing. A mapping that paired nothing would report the other files
  // too.
  for (const char* route : kRoutes) EXPECT_THAT(run(route).screen, HasSubstr("00000001 -internal")) << route;
}

// Options such as -only or -minsize narrow what is stored. The -test comparison has to apply the
// same filters and renames to the disk, or it would report the left-out files as differences.
TEST_F(Comparison, AddTestSeesWhatAddSaw) {
  write_file("top/.zfs/snapshot", "skipped");
  for (const std::string options : {"", "-fast", "-filelist", "-hashdeep", "-comment c", "-only '*.txt'",
                                    "-not top/d/sub", "-minsize 100", "-zfs", "-norecursion", "-to x", "-nopath",
                                    "-find top -replace u", "-replace p/", "-key k -sha256 -checksum", "-715"}) {
    // The archive is removed first, as the add would otherwise append to one written under the
    // previous row's options.
    const Outcome outcome = shell("rm -f A.zpaq && $K a A top -test " + options);
    EXPECT_THAT(outcome, ExitsWith(0)) << options;
    EXPECT_THAT(outcome.screen, HasSubstr("=  same")) << options;
  }
  // Add goes by size and date, so it misses this change to a file that is older than the add which stored it.
  EXPECT_THAT(shell("rm A.zpaq; touch -d 2001-01-01 top/d/sub/note.txt; $K a A top; touch -r top/d/sub/note.txt then; "
                    "printf NOTE > top/d/sub/note.txt;"
                    "touch -r then top/d/sub/note.txt; touch top/new; $K a A top -test"),
              ExitsWith(2));
}

TEST_F(Comparison, VersumChecksAListAgainstTheStoredHashes) {
  ASSERT_THAT(shell("$K a A top -sha256 && $K sum top -sha256 -noeta -output list && $K versum list -to A.zpaq"),
              ExitsWith(0));
  // The list is rebuilt from the changed file while the archive keeps the old hash, so the two
  // must disagree.
  flip_byte("top/d/data", 0);
  const Outcome outcome = shell("$K sum top -sha256 -noeta -output list && $K versum list -to A.zpaq");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, ContainsRegex("ERROR SHA-256 .*top/d/data"));
}

// The first 320 bytes of the two published PDF files with one SHA-1.
class Collision : public Sandbox {
 protected:
  // The constructor body runs after the member initialisers, so the decoded strings are ready
  // although they are declared further down. Files a and c are true duplicates, b has other bytes
  // with the same SHA-1, and other is unrelated.
  Collision() {
    write_file("d/a", first_);
    write_file("d/b", second_);
    write_file("d/c", first_);
    write_file("d/other", "other");
  }

  // Must stay declared before first_ and second_: members are initialised in declaration order and
  // both read it. It has no padding at its end, so a tail can be appended as text and the whole
  // decoded in one go.
  const std::string prefix_ =
      "JVBERi0xLjMKJeLjz9MKCgoxIDAgb2JqCjw8L1dpZHRoIDIgMCBSL0hlaWdodCAzIDAgUi9UeXBlIDQgMCBSL1N1YnR5cGUgNSAwIFIvRmlsdGVy"
      "IDYgMCBSL0NvbG9yU3BhY2UgNyAwIFIvTGVuZ3RoIDggMCBSL0JpdHNQZXJDb21wb25lbnQgOD4+CnN0cmVhbQr/2P/+ACRTSEEtMSBpcyBkZWFk"
      "ISEhISGFL+wJIzl1nDmxocY8TJfh//4B";
  // Usable in member initialisers because the Sandbox base is constructed before them. The Base64
  // alphabet has no characters special to the shell here, so the text can stand unquoted.
  std::string decode_base64(const std::string& text) const { return shell("base64 -d <<<" + text).screen; }
  const std::string first_ = decode_base64(
      prefix_ +
      "c0bckWa2fhGPApq2IbJWD/nKZ8yox/hbqEx5AwwrPeIY+G2zqQkB1d9FwU8m/t+z3DjpasIv571yjw5FvOBG0jxXD+sUE5i7VS71oKgr4zH+pIA3"
      "uLXXHw4zLt+TrDUA603cDezBqGR5DHgsdiFWYN0wl5HQa9CvP5jNpLxGKbE=");
  const std::string second_ = decode_base64(
      prefix_ +
      "f0bck6a2fgE7ApqqHbJWC0XKZ9aIx/hLjEx5H+ArPfYU+G2xaQkBxWtFwVMK/t+3YDjpcnIv561yjw5JBOBGwjBXD+nUE5ir4S71vJQr4zVCpIAt"
      "mLXXDyozLsN/rDUU503cDyzBqHTNDHgwWiFWZGEwl4lga9C/P5jNqARGKaE=");
};

TEST_F(Collision, IsFoundAfterwardsEvenAcrossVersions) {
  // Without d/b the only shared SHA-1 belongs to the equal files a and c, which is no collision,
  // so every route must return 0.
  ASSERT_THAT(run("a A d -not d/b"), ExitsWith(0));
  const char* kRoutes[] = {"collision A", "l A -collision", "l A -collision -terse", "t A -collision"};
  for (const char* route : kRoutes) EXPECT_THAT(run(route), ExitsWith(0)) << route;

  ASSERT_THAT(run("a A d"), ExitsWith(0));
  for (const char* route : kRoutes) {
    const Outcome outcome = run(route);
    EXPECT_THAT(outcome, ExitsWith(1)) << route;
    EXPECT_THAT(outcome.screen, HasSubstr("due to suspected SHA-1 collision")) << route;
  }
  // The number before the bar is the version: d/b came with the second add, while the file it
  // collides with was stored by the first.
  EXPECT_THAT(run("collision A").screen, HasSubstr("\n<<2|d/b>>\n"));

  // Where the fragments' SHA-1s cannot tell two files apart, the stored CRC-32 or hash does.
  write_file("d/a", second_);
  EXPECT_THAT(run("l A d").screen, ContainsRegex("CRC-32 NOT MATCH [^\n]* d/a\n# [^\n]*\n! "));
  EXPECT_THAT(run("l A d -checksum").screen, ContainsRegex("HASH XXHASH64B NOT MATCH [^\n]* d/a\n# [^\n]*\n! "));
}

// Without a stored CRC-32 the collision in d/b cannot be seen: that is no clean bill.
TEST_F(Collision, AnArchiveWithoutCrcsIsNotCalledClean) {
  for (const char* options : {"-715", "-nochecksum"}) {
    ASSERT_THAT(shell(std::string("rm -f A.zpaq; $K a A d ") + options), ExitsWith(0));
    const Outcome outcome = run("collision A");
    EXPECT_THAT(outcome, ExitsWith(1)) << options;
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr("4 files have no stored CRC-32"), Not(HasSubstr("this is good"))))
        << options;
  }
  // With no collision present, the good verdict still needs both a stored CRC-32 and permission to
  // compare it: -nochecksum on the command itself takes the verdict away.
  ASSERT_THAT(shell("rm -f A.zpaq; $K a A d/other"), ExitsWith(0));
  EXPECT_THAT(run("collision A -nochecksum").screen, HasSubstr("could not be compared"));
  EXPECT_THAT(run("collision A").screen, HasSubstr("this is good"));
}

TEST_F(Collision, TheSecondPassMendsEveryFileUnderItsStoredName) {
  // A second file with the bytes of d/b, so the second pass has more than one name to mend.
  write_file("d/z", second_);
  // The descending order makes the last name the one whose bytes are stored.
  for (const std::string command : {"a A d", "a A d -comment c -orderby name -desc", "a A d -until 0"}) {
    for (const char* names : {"-to d2", "-find d/ -replace d2/"}) {
      // Both the archive and d2 are removed, so the extraction below cannot meet files from the
      // round before. Either form of names stores d/ as d2/.
      const Outcome added = shell("rm -rf A.zpaq d2 && $K " + command + " -collision " + names);
      EXPECT_THAT(added, ExitsWith(2)) << "the first version stays damaged";
      EXPECT_THAT(added.screen, Not(HasSubstr("second pass on <<d/other")));
      // Extraction must give back the bytes of every file in d, and the collision check must then
      // find nothing wrong in the mended archive.
      EXPECT_THAT(shell("$K x A && diff -r d d2 && $K l A -collision"), ExitsWith(0)) << command << ' ' << names;
    }
  }
  EXPECT_THAT(run("a B d -collision -verbose").screen, HasSubstr("WARNING: some files cannot be restored"));
  // Leaving out d/b and d/z removes the bytes that collide with d/a, so nothing needs mending and
  // the add returns 0.
  EXPECT_THAT(run("a C d -collision -not d/b d/z"), ExitsWith(0));
}

}  // namespace
