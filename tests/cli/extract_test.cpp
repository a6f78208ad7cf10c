/*
 * Drives the command line tool through a shell in a sandbox folder and checks what its restoring
 * and testing commands leave on disk, print and return. A test first gets an archive, either by
 * letting the tool add real files or by having JournalBuilder craft the bytes, which allows names,
 * modes and fragment lists that an add would not produce. It then runs a command and compares exit
 * status, output and the resulting tree with literal expectations. State lives in the sandbox,
 * mostly as A.zpaq and the folder o, so loops delete or remake their output before the next round.
 * Shell helpers such as kSame are text put in front of a script, which is why they are joined to a
 * std::string.
 */
#include <string>
#include <utility>
#include <vector>

#include "archive/version_comments.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"
#include "support/stopped_run.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

// A second craft() in a test replaces A.zpaq, while a second add() appends a version to it. Tests
// that need more than one crafted version therefore call commit() on the builder between them.
class Extract : public Sandbox {
 protected:
  // A failed ASSERT returns from this helper only: the test is marked as failed, but its body goes
  // on with whatever archive there is.
  void add(const std::string& arguments = "d") { ASSERT_THAT(run("a A.zpaq " + arguments), ExitsWith(0)); }
  // Commits the last version itself, so callers call commit() only between versions. A chain that
  // starts from a temporary builder can be passed because the builder's methods hand back a
  // reference to it, and the temporary lives until the statement ends.
  static void craft(JournalBuilder& journal) { write_file("A.zpaq", journal.commit().bytes()); }

  // Every name below the folder, with the content of the files.
  std::string tree(const std::string& folder) const {
    // Each entry is printed as its path and a space, with "=content" after the path of a file: a
    // folder d holding f with the text 1 gives "d d/f=1 ". Expected strings thus end in a space,
    // and an empty file shows as "f= ". LC_ALL=C makes the order that of the bytes, whatever the
    // locale. The command substitution drops newlines at the end of a content, so this cannot tell
    // "1" from "1\n".
    return shell("cd " + folder + " && find . -mindepth 1 | LC_ALL=C sort | while read -r f; do " +
                 R"sh(printf '%s' "${f#./}"; [ -f "$f" ] && printf '=%s' "$(cat "$f")"; printf ' '; done)sh")
        .screen;
  }
};

// same A B: whether two trees agree in content, modes and dates.
constexpr const char* kSame = R"(
  facts() { (cd "$1" && find . -printf '%p %m %Ts\n' | sort); }
  same() { diff -r "$1" "$2" && diff <(facts "$1") <(facts "$2"); }
  set -e
)";

// The script takes each entry of the list apart: 'x -threads 4' gives the command x, the switches
// " -threads 4" and the folder "outx-threads4". The folders differ, so no mode finds the files of
// the one before it.
TEST_F(Extract, RestoresContentModesAndDatesInEveryMode) {
  // The same 300000 bytes occur three times: twice in d/big, on both sides of a run of zeros, and
  // once as d/copy. A restore has to put one stored content in several places, within a file and
  // across files. d/big comes to 5800000 bytes.
  const std::string shared = random_content(300000, 2);
  write_file("d/big", random_content(5000000) + shared + std::string(200000, '\0') + shared);
  write_file("d/copy", shared);
  write_file("d/empty", "");
  write_file("d/locked/read-only", "text");
  write_file("d/a/b/c/d/e/f/g/h/i/j/k/l/m/n/deep", "deep");
  // Each file holds its own number, so two small files that were swapped would show up in the
  // comparison. The remainder spreads them over seven folders of 42 or 43 files.
  for (int i = 0; i < 300; ++i)
    write_file("d/many/" + std::to_string(i % 7) + "/" + std::to_string(i), std::to_string(i));
  // Runs without root's rights because root is not held back by modes. d/locked has mode 555, so a
  // plain user can create the file in it only before the folder gets its final mode, and the
  // folder's date has to come after its entries, since creating them changes it. The set -e in
  // kSame turns the first mismatch into a failing exit status.
  EXPECT_THAT(shell_unprivileged(kSame + std::string(R"(
    mkdir d/hollow; chmod 400 d/locked/read-only; chmod 750 d/big; chmod 555 d/locked
    find d -exec touch -d '2001-02-03 04:05:06' {} +
    $K a A.zpaq d -method 00
    for how in 'x -threads 1' 'x -threads 4' 'x -ramdisk' 'w' 'w -ramdisk -ssd -checksum -frugal' 'w -verify -threads 2'; do
      out="out${how// /}"
      $K ${how%% *} A.zpaq -to "$out/" ${how:1}
      same d "$out/d"
    done)")),
              ExitsWith(0));
}

TEST_F(Extract, EachVersionComesBackFromEveryKindOfArchive) {
  write_file("d/f", random_content(100000));
  EXPECT_THAT(shell(kSame + std::string(R"(
    kinds=('A0.zpaq -method 0' 'A1.zpaq -method 1 -key pw' 'A2_??.zpaq -method 2' 'A3_??.zpaq -method 3 -key pw'
           'A4.zpaq -method 4' 'A5.zpaq -method 5')
    set -f
    for v in 1 2 3; do
      seq $((v * 500)) >d/n$v; echo $v >>d/f; rm -f d/n$((v - 2))
      find d -exec touch -d 200$v-01-01 {} +; cp -a d v$v
      for kind in "${kinds[@]}"; do set -- $kind; $K a $1 d "${@:2}"; done
    done
    for kind in "${kinds[@]}"; do
      set -- $kind
      for v in 1 2 3; do rm -rf o; $K x $1 -until $v -to o/ "${@:4}"; same v$v o/d; done
      $K t $1 "${@:4}"
    done)")),
              ExitsWith(0));
}

// The first version holds just an empty file; the zeros arrive in a second one. d/z consists of
// nothing but zeros, and d/hole has a single other byte in front of them, so a restore that skips
// zeros must still give both files their full length.
TEST_F(Extract, KeepsZerosAtTheEndOfAFile) {
  write_file("d/e", "");
  add();
  write_file("d/z", std::string(82686, '\0'));
  write_file("d/hole", "x" + std::string(4000000, '\0'));
  add();
  EXPECT_THAT(shell("$K x A.zpaq -to o/ && diff -r d o/d && $K x A.zpaq d/z -stdout | cmp - d/z"), ExitsWith(0));
  // stat counts blocks of usually 512 bytes. Written out in full, the 4000001 bytes of d/hole
  // would take more than 7800 of them, so a count below 2000 shows that the zeros were left as a
  // hole.
  EXPECT_THAT(shell("[ $(stat -c %b o/d/hole) -lt 2000 ] && $K t A.zpaq"), ExitsWith(0));
}

// A record with an empty fragment list is a file of no bytes, which no data block would ever cause
// to be created. The mode and date expected here are those the builder gives when a test names
// none.
TEST_F(Extract, CreatesFilesWithoutFragments) {
  craft(JournalBuilder().record("f", {}));
  EXPECT_THAT(run("x A.zpaq -to o/"), ExitsWith(0));
  EXPECT_EQ(shell("TZ=UTC stat -c '%s %a %y' o/f").screen, "0 644 2020-01-02 03:04:05.000000000 +0000\n");
}

// The three files differ from the stored ones in one way each: "same" in nothing, "other" in
// content and date but not in size, "grown" in size but not in date.
TEST_F(Extract, OverwritesOnlyWithForceAndOnlyWhatDiffers) {
  craft(JournalBuilder().file("same", "1").file("other", "2").file("grown", "3"));
  write_file("o/same", "1");
  write_file("o/other", "X");
  write_file("o/grown", "33");
  // 1577934245 is 2020-01-02 03:04:05 UTC, the date of crafted files. "other" is left out, so it
  // keeps the current time, and the date alone gives it away.
  ASSERT_THAT(shell("touch -d @1577934245 o/same o/grown"), ExitsWith(0));
  // Skipped files are not compared, but those whose size or date is not the stored one are named.
  const Outcome plain = run("x A.zpaq -to o/");
  EXPECT_THAT(plain, ExitsWith(1));
  EXPECT_THAT(plain.screen, AllOf(HasSubstr("00000003 ?existing"), HasSubstr("\nDIFFERS o/grown\nDIFFERS o/other\n")));
  // With -test nothing may be written, even when -force is given as well, so the tree has to be
  // the one set up above.
  for (const char* harmless : {"-test -ramdisk", "-test -force"}) {
    EXPECT_THAT(run(std::string("x A.zpaq -to o/ ") + harmless), ExitsWith(0));
    EXPECT_EQ(tree("o"), "grown=33 other=X same=1 ");
  }
  // Now contents are compared: "same" is kept as identical, and the two others are erased and
  // written again.
  const Outcome forced = run("x A.zpaq -to o/ -force -checksum");
  EXPECT_THAT(forced, ExitsWith(0));
  EXPECT_THAT(forced.screen, AllOf(HasSubstr("00000001 =identical"), HasSubstr("erased 00000002")));
  EXPECT_EQ(tree("o"), "grown=3 other=2 same=1 ");
  // uniq folds equal neighbours, so a single line means that the three files carry the stored
  // date.
  EXPECT_EQ(shell("stat -c %Y o/* | uniq").screen, "1577934245\n");
}

TEST_F(Extract, ForceUpdatesAReadOnlyFolderThatItRestored) {
  // The attribute has 'u' in its lowest byte and the Unix mode, file type included, in the bits
  // above. For the file that is 0x8124 shifted by 8, plus 0x75, which makes 0x812475. The shift
  // binds tighter than the bitwise or, so no brackets are needed.
  constexpr int64_t kReadOnlyFile = 'u' | 0100444 << 8, kReadOnlyFolder = 'u' | 040555 << 8;
  JournalBuilder journal;
  journal.folder("d/", kReadOnlyFolder).file("d/f", "1", kReadOnlyFile).commit();
  craft(journal.file("d/f", "2", kReadOnlyFile).file("d/new", "3"));
  // The first run leaves d with mode 555. The second must replace d/f and create d/new in it,
  // which a plain user can do only after making the folder writable.
  EXPECT_THAT(shell_unprivileged("$K x A.zpaq -until 1 -to o/ && $K x A.zpaq -to o/ -force"), ExitsWith(0));
  EXPECT_EQ(tree("o"), "d d/f=2 d/new=3 ");
  // The folder has to be read-only again after the update.
  EXPECT_EQ(shell("stat -c %a o/d").screen, "555\n");
}

// With -force an existing file may go only if its replacement can be written. The cases are a
// record with fragments that do not exist, the archive being read, an index, and a file larger
// than the disk.
TEST_F(Extract, ErasesNothingThatItCannotReplace) {
  JournalBuilder journal;
  // Fragment 7 does not exist, as the builder has made a single one, for the second file. That
  // file bears the name of the archive itself, so restoring it would overwrite the data being
  // read.
  journal.record("bad", {7}).file("A.zpaq", "an older self");
  craft(journal);
  write_file("bad", "mine");
  const Outcome outcome = run("x A.zpaq -force");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, HasSubstr("bad: 2 bad frag IDs"));
  EXPECT_EQ(read_file("bad"), "mine");
  // The builder still holds the bytes that craft() wrote, which makes this a comparison of the
  // whole archive.
  EXPECT_EQ(read_file("A.zpaq"), journal.bytes());

  // The index knows the file "bad" but has no data for it, so a restore from it must leave the
  // user's file alone and a repack must be refused.
  craft(JournalBuilder().file("bad", "theirs"));
  ASSERT_THAT(run("x A.zpaq -index I.zpaq"), ExitsWith(0));
  EXPECT_THAT(run("x I.zpaq -force"), ExitsWith(1));
  EXPECT_THAT(run("x I.zpaq -repack R.zpaq"), ExitsWith(2));
  EXPECT_EQ(read_file("bad"), "mine");

  // 200 TB in a few hundred kilobytes.
  const std::string table = "size" + std::string(20, 'h') + "\xff\xff\xff\x7f";
  // The table gives the fragment a size of 2147483647 bytes and the record names it 100000 times,
  // about 214.7 TB. The list itself takes 4 bytes an entry, 400000 in all.
  craft(JournalBuilder()
            .commit()
            .journal_block({JournalBuilder::kFileDate, 'h', 1}, table)
            .record("bad", std::vector<uint32_t>(100000, 1)));
  // The space has to be checked before anything is erased, or "bad" would be gone with nothing to
  // put in its place.
  EXPECT_THAT(run("x A.zpaq -to ./ -force").screen, HasSubstr("Not enough free space"));
  EXPECT_EQ(read_file("bad"), "mine");
}

// A single file goes into a -to that ends in a slash and is renamed by one that does not. With two
// arguments and two targets, the first target replaces the first argument and the second the
// second, so d/g ends up as p/g and d2/h as q/h. A pattern keeps the whole stored path. In the
// -flat row the last "=" before each content comes from tree(), not from the name.
TEST_F(Extract, MapsArgumentsToTargets) {
  craft(JournalBuilder().folder("d/").file("d/f.doc", "1").file("d/g", "2").file("d2/h", "3"));
  const std::pair<const char*, const char*> cases[] = {
      {"x ../A.zpaq d/g -to o/", "o o/g=2 "},
      {"x ../A.zpaq d/g -to renamed", "renamed=2 "},
      {"x ../A.zpaq d -to o/", "o o/d o/d/f.doc=1 o/d/g=2 "},
      {"x ../A.zpaq d d2 -to p q", "p p/f.doc=1 p/g=2 q q/h=3 "},
      {"x ../A.zpaq '*.doc' -to o/", "o o/d o/d/f.doc=1 "},
      {"x ../A.zpaq d/g -nopath", "g=2 "},
      {"x ../A.zpaq d2 -to ../here/../here/o", "o o/h=3 "},
      {"x ../A.zpaq d2 -find d2 -replace n", "n n/h=3 "},
      {"x ../A.zpaq d -to o/ -flat", "o o/00000002_00007_Zg==.doc=1 o/00000003_00003_Zw===2 "},
      {"x ../A.zpaq d2 -to o/ -zero", "o o/d2 o/d2/h= "},
      {"e ../A.zpaq d/g", "g=2 "},
  };
  for (const auto& [command, expected] : cases) {
    // Each command starts in a new, empty folder, which is why the archive is ../A.zpaq and why
    // the rows without -to can be checked too.
    EXPECT_THAT(shell(std::string("rm -rf here; mkdir here; cd here; $K ") + command), ExitsWith(0)) << command;
    EXPECT_EQ(tree("here"), expected) << command;
  }
}

// A name, pattern or -find that meets nothing in the archive, such as a typo, is refused before anything is written:
// with -force the files would otherwise go back over newer ones. A part of a component is no match.
TEST_F(Extract, PathSwitchesActOnWholeComponentsAndWriteNothingWhenTheyMatchNothing) {
  // $PWD makes the stored name absolute, so that a restore without -to or -replace would aim at
  // data/doc itself.
  write_file("data/doc", "old");
  ASSERT_THAT(shell("$K a A.zpaq \"$PWD/data\""), ExitsWith(0));
  // From here on the file on disk is newer than the stored one. A row that restored over it would
  // turn "new work" back into "old".
  write_file("data/doc", "new work");
  // The rows set matches against near misses: $D/data names a whole component, while $D/dat and
  // $D/data/d end in the middle of one and must count as no match. A -not that excludes nothing is
  // refused as well, and so is a list of names in which just one is unknown.
  const struct {
    const char* arguments;  // $D is the sandbox
    int status;
    const char* written;  // the tree of "o" and of "r" after the run
  } cases[] = {
      {"x A.zpaq -find $D/data/ -replace $D/r/", 0, "| doc=old "},
      {"x A.zpaq -find $D/data -replace $D/r", 0, "| doc=old "},
      {"x A.zpaq -find $D/dta/ -replace $D/r/", 1, "| "},
      {"x A.zpaq -find $D/dta/ -replace $D/r/ -force", 1, "| "},
      {"x A.zpaq -find $D/dat -replace $D/r/ -force", 1, "| "},
      {"x A.zpaq -find $D/data/d -replace $D/r/ -force", 1, "| "},
      {"x A.zpaq -all -find $D/data/ -replace $D/r/", 0, "old| "},
      {"x A.zpaq -all -find $D/dat -replace $D/r/ -force", 1, "| "},
      {"x A.zpaq -only '*doc' -to o/", 0, "tmp\n| "},
      {"x A.zpaq -only '*dox' -to o/", 1, "| "},
      {"x A.zpaq -only $D/dat -to o/ -force", 1, "| "},
      {"x A.zpaq -only $D/data -to o/", 0, "tmp\n| "},
      {"x A.zpaq -not '*doc' -not '*dox' -to o/", 1, "| "},
      {"x A.zpaq -not $D/dat -to o/ -force", 1, "| "},
      {"x A.zpaq $D/data/nosuch.txt -to o/", 1, "| "},
      {"x A.zpaq $D/data/doc $D/data/nosuch.txt -to o/ -force", 1, "| "},
      {"x A.zpaq $D/dat -force", 1, "| "},
      {"w A.zpaq $D/data/nosuch.txt -to o/", 1, "| "},
      {"w A.zpaq -only '*dox' -to o/", 1, "| "},
      {"w A.zpaq -to o/ -find $D/dat -replace $D/r/", 1, "| "},
      {"w A.zpaq -to o/ -find $D/data/ -replace r/", 0, "r\n| "},
      {"w A.zpaq -not $D/dat -to o/", 1, "| "},
      {"w A.zpaq -not '*dox' -to o/", 1, "| "},
      {"w A.zpaq -not '*doc' -to o/", 0, "tmp\n| "},
      {"t A.zpaq -only '*dox'", 1, "| "},
      {"t A.zpaq -only '*doc'", 0, "| "},
      {"t A.zpaq -not '*dox'", 1, "| "},
      {"t A.zpaq -not '*doc'", 0, "| "},
      {"v A.zpaq -only '*dox'", 1, "| "},
      {"v A.zpaq -not '*dox'", 1, "| "},
      // The check after an add looks for its sources under their own names: what is stored under others it cannot
      // compare, and must not call sound.
      {"a B.zpaq $D/data -to $D/e -verify", 1, "| "},
      {"a C.zpaq $D/data -find $D/data/ -replace $D/e/ -verify", 1, "| "},
      {"a D.zpaq $D/data -verify", 0, "| "},
  };
  for (const auto& [arguments, status, written] : cases) {
    SCOPED_TRACE(arguments);
    // The shell that runs the command sets D first, so the $D in a row expands to the sandbox.
    // Both o and r exist beforehand, so an empty listing means that nothing was written and not
    // that a folder is absent.
    const Outcome outcome = shell("rm -rf o r 0001; D=$PWD; mkdir o r; $K " + std::string(arguments));
    EXPECT_THAT(outcome, ExitsWith(status));
    const std::string versions = shell("find 0001 -type f 2>/dev/null | xargs -r cat").screen;
    // The string is put together from the names at the top of o, the contents of the files below
    // 0001, a bar, and the tree of r. A file restored by -all therefore shows as "old| ", and an
    // absolute path restored below o shows as "tmp\n| ", the first folder of the sandbox's own
    // path.
    EXPECT_EQ(shell("ls o").screen + versions + "| " + tree("r"), written);
    EXPECT_EQ(read_file("data/doc"), "new work");
    // Whatever the command, a refusal has to tell the user that it had no effect.
    if (status != 0) EXPECT_THAT(outcome.screen, HasSubstr("Nothing was"));
  }
}

// An add leaves a Windows stream out unless -715 or -forcewindows; a restore gives back whatever was stored.
TEST_F(Extract, RestoresTheStreamsThatALegacyArchiveHolds) {
  // On Linux a colon is an ordinary character in a name, so a plain file can take the part of a
  // stream.
  write_file("d/plain", "p");
  write_file("d/x:$DATA", "ads");
  add("d -715");
  EXPECT_THAT(run("x A.zpaq -to o/"), ExitsWith(0));
  EXPECT_EQ(tree("o"), "d d/plain=p d/x:$DATA=ads ");
  // Leaving out d/plain must not take the stream or its folder along.
  EXPECT_THAT(run("x A.zpaq -to two/ -not '*plain'"), ExitsWith(0));
  EXPECT_EQ(tree("two"), "d d/x:$DATA=ads ");
  // The single quotes keep the shell from replacing $DATA with an empty variable.
  EXPECT_THAT(run("x A.zpaq 'd/x:$DATA' -to one/x"), ExitsWith(0));
  EXPECT_EQ(read_file("one/x"), "ads");
  // This archive has no hash to compare with, which p has to report as a failure instead of
  // passing the file.
  const Outcome decoded = run("p A.zpaq");
  EXPECT_THAT(decoded, ExitsWith(1));
  EXPECT_THAT(decoded.screen, HasSubstr("stored without a hash"));
}

// The version is added now, so -until 2001 lies before it. Both this and an absent archive leave
// nothing to read, but the user must be told which of the two it is.
TEST_F(Extract, ADateBeforeTheFirstVersionIsNoMissingArchive) {
  write_file("d/a", "1");
  add();
  for (const char* command : {"x A.zpaq -to o/", "t A.zpaq", "v A.zpaq", "x A.zpaq -repack B.zpaq"}) {
    const Outcome outcome = run(std::string(command) + " -until 2001-01-01");
    EXPECT_THAT(outcome, ExitsWith(2)) << command;
    EXPECT_THAT(outcome.screen,
                AllOf(HasSubstr("the archive has no version as early as -until"), Not(HasSubstr("not found"))))
        << command;
  }
  EXPECT_FALSE(exists("B.zpaq"));
  // The reverse case: with no archive at all, -until must not change the message.
  EXPECT_THAT(run("x absent.zpaq -to o/ -until 2001-01-01").screen, HasSubstr("archive not found"));
}

// The names try to leave by leading and inner "..", by an absolute path, by extra slashes and by a
// folder record for the parent. Backslashes separate nothing on Linux, so that name has to come
// back as one file with backslashes in it.
TEST_F(Extract, NoStoredNameLeavesTheTarget) {
  JournalBuilder journal;
  journal.file("../up", "1").file("d/../../over", "2").file(folder() + "/absolute", "3").file("d/..\\..\\esc", "4");
  craft(journal.file("d/sub/..", "5").folder("../", 'u' | 040700 << 8).file("d///" + folder() + "/slashes", "6"));
  // The commands run two levels down, in p/o. From there "../up" and "d/../../over" would both
  // land in p, and the absolute names in the sandbox, so each would show up in the listing below.
  for (const char* command :
       {"x ../../A.zpaq -to ./", "x ../../A.zpaq '*' -to ./ -force", "e ../../A.zpaq 'd/*' -nopath",
        "x ../../A.zpaq 'd/*' -nopath", "x ../../A.zpaq .. -to ./", "e ../../A.zpaq d .. /", "w ../../A.zpaq '*' -to .",
        "x ../../A.zpaq -to ./ -utf -fix255 -filelength 30"}) {
    EXPECT_THAT(shell(std::string("mkdir -pm 755 p p/o; cd p/o; $K ") + command), ExitsWith(0)) << command;
    // Refusing the names would also keep the outside clean. Something has to arrive in the target.
    EXPECT_NE(tree("p/o"), "") << command;
    // With p/o removed, just the archive and p may remain. Mode 755 on p shows that the stored
    // "../" record did not give it its 700.
    EXPECT_EQ(shell("rm -r p/o; stat -c %a p; find . -mindepth 1 | sort").screen, "755\n./A.zpaq\n./p\n") << command;
  }
  EXPECT_THAT(run("x A.zpaq -to o/"), ExitsWith(0));
  EXPECT_EQ(read_file("o/d/..\\..\\esc"), "4");
}

TEST_F(Extract, NeverFollowsALinkBelowTheTarget) {
  // The stored folder mode is 700 while "outside" gets 755, so a mode set through a link would be
  // noticed.
  craft(JournalBuilder().folder("d/", 'u' | 040700 << 8).file("d/dangling", "1").file("d/equal", "2"));
  write_file("outside/equal", "2");
  ASSERT_THAT(shell("chmod 755 outside; chmod 600 outside/equal"), ExitsWith(0));
  for (const std::string command : {"x A.zpaq -force", "x A.zpaq d -force -ramdisk", "w A.zpaq"}) {
    // One link points to nothing, so writing through it would create outside/victim. The other
    // points to a file with the stored content, which a comparison through the link would take for
    // already restored.
    shell("rm -rf o; mkdir -p o/d; ln -s ../../outside/victim o/d/dangling; ln -s ../../outside/equal o/d/equal");
    EXPECT_THAT(run(command + " -to o/"), ExitsWith(0));
    // stat does not follow links, so "regular file" means that the links themselves were replaced.
    EXPECT_EQ(shell("stat -c %F o/d/*").screen, "regular file\nregular file\n") << command;
    // Now the folder is the link. The restore has to fail, and "outside" must keep its modes and
    // gain no entry.
    shell("rm -r o/d; ln -s ../outside o/d");
    EXPECT_THAT(run(command + " -to o/"), ExitsWith(command.ends_with("ramdisk") ? 2 : 1));
    EXPECT_EQ(shell("stat -c '%n %a' outside outside/*").screen, "outside 755\noutside/equal 600\n") << command;
  }
  // The target itself is the user's choice.
  EXPECT_THAT(shell("mkdir real; ln -s real link; $K x A.zpaq -to link/"), ExitsWith(0));
  EXPECT_EQ(tree("real"), "d d/dangling=1 d/equal=2 ");
}

// Root restores into a shared folder where a plain user has swapped a folder of the restored path for a link.
TEST_F(Extract, NoLinkOfAnotherUserLeadsARestoreOutOfItsPaths) {
  // Only u is stored, as a relative path, so the folders from u down to c are those that a restore
  // creates or passes through.
  write_file("src/u/a/b/c/f", "restored");
  ASSERT_THAT(shell("cd src && $K a ../A.zpaq u"), ExitsWith(0));
  const struct {
    const char* command;
    const char* top;  // the folder that the stored names go under
  } restores[] = {
      {"cd st && $K x ../A.zpaq", "st"},           {"cd st && $K x ../A.zpaq -force", "st"},
      {"$K x A.zpaq -to st/o/", "st/o"},           {"$K x A.zpaq -to st/o/ -force", "st/o"},
      {"$K w A.zpaq -to st/o/", "st/o"},           {"mkdir -p st/o && cd st/o && $K e ../../A.zpaq", "st/o"},
      {"$K x A.zpaq -all -to st/o/", "st/o/0001"},
  };
  for (const auto& [command, top] : restores) {
    // The link takes the place of the first, a middle and the last folder of the path. With the
    // top st/o and the link at u/a, the stored u/a/b/c/f would be written as trap/b/c/f.
    for (const char* planted : {"u", "u/a", "u/a/b/c"}) {
      SCOPED_TRACE(std::string(command) + " with a link at " + planted);
      const std::string at = std::string(top) + "/" + planted;
      // st has mode 1777, like a shared temporary folder, and trap belongs to root with mode 700.
      // User 65534 builds the folders in st and puts the link there, so the link has a different
      // owner from the restore. This needs a test run by root.
      ASSERT_THAT(shell("rm -rf st trap && mkdir -m 1777 st && mkdir -m 700 trap && "
                        "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mkdir -p " +
                        std::string(top) + "/u/a/b/c && rm -r " + at + " && ln -s $PWD/trap " + at + "'"),
                  ExitsWith(0));
      // The commands may fail in different ways, so any status but 0 will do. What counts is that
      // nothing reached the trap.
      const Outcome outcome = shell(command);
      EXPECT_NE(outcome.status, 0) << outcome;
      EXPECT_EQ(shell("find trap -mindepth 1").screen, "");
    }
  }
}

// The same swap, made while the restore writes the first file of that folder.
TEST_F(Extract, NoLinkOfAnotherUserLeadsARestoreOutOfItsPathsInARace) {
  // Two files are needed: the restore is stopped while writing one, and the other has to be
  // created after the swap, when the path leads elsewhere.
  write_file("src/u/a/b/c/f", "first");
  write_file("src/u/a/b/c/g", "second");
  ASSERT_THAT(shell("cd src && $K a ../A.zpaq u -method 0"), ExitsWith(0));
  // exec keeps the tool in the process that sh had, so the signal and the wait below concern the
  // tool itself.
  for (const auto& [command, top] :
       std::vector<std::pair<std::string, std::string>>{{"sh -c 'cd st && exec \"$K\" x ../A.zpaq -threads 1'", "st"},
                                                        {"$K x A.zpaq -to st/o/ -threads 1", "st/o"}}) {
    SCOPED_TRACE(command);
    ASSERT_THAT(shell("rm -rf st trap && mkdir -m 1777 st && mkdir -m 700 trap && "
                      "setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -p " +
                      top + "/u/a/b/c"),
                ExitsWith(0));
    // The restore stops at its first pwrite64. While it stands still the other user moves u/a away
    // and puts a link to the trap there, then the restore goes on. The folder it had been writing
    // to still exists, under the name "moved".
    const Outcome outcome = shell(start_stopped("x", "-e inject=pwrite64:signal=STOP:when=1", command) +
                                  "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mv " + top + "/u/a " +
                                  top + "/moved && ln -s $PWD/trap " + top + "/u/a'\nkill -CONT $x; wait $x_tracer");
    // The run may succeed or fail after the swap. A status of 99 is ruled out because the scripts
    // here use it for a setup that did not work, which would make the empty trap meaningless.
    EXPECT_NE(outcome.status, 99) << outcome;
    EXPECT_EQ(shell("find trap -mindepth 1").screen, "");
  }
}

// The -to folder that root names, or one above it, has become a plain user's link to a folder of root's.
TEST_F(Extract, NoLinkOfAnotherUserLeadsARestoreToItsTarget) {
  write_file("src/u/f", "restored");
  ASSERT_THAT(shell("cd src && $K a ../A.zpaq u"), ExitsWith(0));
  // Here the link stands for the target itself or for a folder above it, not for part of a stored
  // path. In the row for st/o/new/ the message has to name st/o, the link, and not the folder that
  // was asked for.
  const struct {
    const char* command;
    const char* link;  // what the user made a link
  } restores[] = {
      {"x A.zpaq -to st/o/", "st/o"},     {"x A.zpaq -to st/o/ -force", "st/o"},
      {"w A.zpaq -to st/o/", "st/o"},     {"x A.zpaq -all -to st/o/", "st/o"},
      {"x A.zpaq -to st/o/new/", "st/o"}, {"x A.zpaq -to st/a/b/o/ -force", "st/a/b/o"},
  };
  for (const auto& [command, link] : restores) {
    SCOPED_TRACE(command);
    ASSERT_THAT(shell("rm -rf st trap && mkdir -m 1777 st && mkdir -m 700 trap && "
                      "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'mkdir -p st/a/b && ln -s $PWD/trap " +
                      std::string(link) + "'"),
                ExitsWith(0));
    const Outcome outcome = shell("$K " + std::string(command));
    // The target is refused as a whole, hence status 2 and an empty trap.
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr(std::string("cannot use ") + link));
    EXPECT_THAT(outcome.screen, HasSubstr("a link of another user leads to it"));
    EXPECT_EQ(shell("find trap -mindepth 1").screen, "");
  }
}

// Owners are not stored, so what root restores is root's: a set-id bit would make another user's program run as root.
TEST_F(Extract, RootRestoresNoSetIdBitAndNoModeOnTheFolderAbove) {
  // The record "/" stands for the target folder and carries mode 7777. The files carry 4755, with
  // the set-uid bit, and 2750, with the set-gid bit.
  craft(JournalBuilder()
            .folder("/", 'u' | 047777 << 8)
            .file("d/setuid", "1", 'u' | 0104755 << 8)
            .file("d/setgid", "2", 'u' | 0102750 << 8));
  for (const std::string how : {"x", "w", "x -all"}) {
    SCOPED_TRACE(how);
    // Splits the entry so that the target can go between the command and its switches: "x -all"
    // becomes "x A.zpaq -to t/ -all".
    const std::string word = how.substr(0, 1), switches = how.substr(1);
    const Outcome outcome = shell("rm -rf t && mkdir -m 700 t && $K " + word + " A.zpaq -to t/" + switches);
    EXPECT_THAT(outcome, ExitsWith(0));
    const std::string d = how == "x -all" ? "t/0001/d" : "t/d";
    EXPECT_THAT(outcome.screen, HasSubstr(d + "/setuid: its set-uid and set-gid bits are not restored"));
    EXPECT_THAT(outcome.screen, HasSubstr(d + "/setgid: its set-uid and set-gid bits are not restored"));
    // t was made with mode 700 and has to keep it, although the archive holds a mode for that
    // folder. The files lose the set-id bits but keep the other nine.
    EXPECT_EQ(shell("stat -c %a t " + d + "/setuid " + d + "/setgid").screen, "700\n755\n750\n");
    // With -all the stored "/" falls on the version's folder, which must not get the stored 7777
    // either.
    if (how == "x -all") EXPECT_EQ(shell("stat -c %a t/0001").screen, "755\n");
  }
  // A user who restores their own programs keeps the bits.
  EXPECT_THAT(shell_unprivileged("rm -rf t && $K x A.zpaq -to t/ && stat -c %a t/d/setuid t/d/setgid"), ExitsWith(0));
  // The same files as restored by a plain user, now with their bits.
  EXPECT_EQ(shell("stat -c %a t/d/setuid t/d/setgid").screen, "4755\n2750\n");
}

// After the archive is made, d/same becomes a second hard link to rootfile, which has mode 600.
// The content equals the stored one, so setting just the mode would look sufficient, but it would
// change rootfile too. The link has to be cut: each name ends with a link count of 1, and d/same
// gets 777, without the set-uid bit because root restores it.
TEST_F(Extract, ForceGivesNoStoredModeThroughAnotherName) {
  write_file("d/same", "content");
  ASSERT_THAT(shell("chmod 4777 d/same && $K a A.zpaq d && chmod 600 d/same && mv d/same rootfile && "
                    "ln rootfile d/same"),
              ExitsWith(0));
  EXPECT_THAT(run("x A.zpaq -force"), ExitsWith(0));
  EXPECT_EQ(shell("stat -c '%a %h' rootfile d/same").screen, "600 1\n777 1\n");
  EXPECT_EQ(read_file("rootfile"), "content");
  EXPECT_EQ(read_file("d/same"), "content");
}

// "/a" and "a" both lead to o/a. Even -force, which may replace files that were there before, must
// not let the second record overwrite what this run has just restored.
TEST_F(Extract, TheFirstOfTwoFilesWithOneNameWins) {
  craft(JournalBuilder().file("/a", "first").file("a", "second"));
  const Outcome outcome = run("x A.zpaq -to o/ -force");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, HasSubstr("KOLLISION! o/a"));
  EXPECT_EQ(tree("o"), "a=first ");
}

// Whatever stops a restore, a file is either finished, with its date, or gone; the next run completes the rest.
class StoppedExtract : public Extract {
 protected:
  // The files cover several paths through a restore: distinct contents for the workers to share
  // out, one large file, an empty one, one of zeros, compressible text, and a folder with a mode
  // of its own. If the ASSERT fails here, the test body is not run.
  void SetUp() override {
    for (int i = 0; i < 6; ++i) write_file("d/f" + std::to_string(i), random_content(300000, i));
    write_file("d/big", random_content(2500000));
    write_file("d/empty", "");
    write_file("d/zeros", std::string(100000, '\0'));
    write_file("d/private/secret", "s");
    ASSERT_THAT(shell("seq 100000 >d/text; chmod 700 d/private; touch -d 2001-02-03 d/* d/private/*; "
                      "$K a A.zpaq d -method 10"),
                ExitsWith(0));
  }
  // Each worker stops at its own count of the call, also while the run is being stopped.
  static std::string stopped_restore(const std::string& moment, const std::string& switches, const char* signal) {
    // A stopped process acts on INT or TERM only once it continues, and its other workers may then
    // reach their own stops. So gone() sends CONT again and again until kill fails, which means
    // that the process no longer exists. If that does not happen the script exits with 99,
    // otherwise with the status of the tracer.
    return "rm -rf o; " + start_stopped("x", "-e inject=" + moment, "$K x A.zpaq -to o/ " + switches) + "kill -" +
           signal + " $x; gone() { ! kill -CONT $x 2>/dev/null; }\n" +
           "wait_for $x_tracer 'the end of x' gone || exit 99; wait $x_tracer";
  }
};

// The moments fall on writing, on setting modes and on setting dates, with one worker and with
// four.
TEST_F(StoppedExtract, LeavesNoUnfinishedFileBehind) {
  // (system call, its count in a worker, switches)
  const std::tuple<const char*, int, const char*> moments[] = {
      {"pwrite64", 1, "-threads 1"}, {"pwrite64", 4, "-threads 1"},  {"pwrite64", 8, "-threads 1"},
      {"fchmod", 3, "-threads 1"},   {"utimensat", 5, "-threads 1"}, {"pwrite64", 1, "-threads 4"},
      {"pwrite64", 2, "-threads 4"}, {"fchmod", 1, "-threads 4"},    {"utimensat", 2, "-threads 4"},
      {"fchmod", 6, "-threads 1"}};
  for (const char* signal : {"INT", "TERM"}) {
    for (const auto& [call, when, switches] : moments) {
      const std::string moment = std::string(call) + ":signal=STOP:when=" + std::to_string(when);
      SCOPED_TRACE(moment + " " + switches + " " + signal);
      // The plain run after it skips files that exist and fails if their size or date is not the
      // stored one. Its status 0 therefore shows that the stopped run left no unfinished file, and
      // the diffs show that the rest was completed.
      EXPECT_THAT(shell(stopped_restore(moment, switches, signal)), ExitsWith(1));
      // The folders that the stopped run made get their modes and dates too.
      EXPECT_THAT(shell("$K x A.zpaq -to o/ >/dev/null && diff -r d o/d && "
                        "diff <(find d -printf '%P %m %Ts\\n' | sort) <(find o/d -printf '%P %m %Ts\\n' | sort)"),
                  ExitsWith(0));
    }
  }
}

TEST_F(StoppedExtract, AFullDiskLeavesNoUnfinishedFileBehind) {
  // The files need about 4.9 million bytes and the largest disk offers 4.6 million, so none of
  // these sizes is enough. The steps move the point of failure through the restore.
  for (const int kilobytes : {4, 200, 500, 700, 1000, 1500, 2500, 3500, 4000, 4500}) {
    SCOPED_TRACE(kilobytes);
    // The small disk is a tmpfs in a mount namespace of its own, so it vanishes with the inner
    // shell. Each file left on it is compared with its source, and a difference would add a line
    // after the status. A failed mount prints no status at all.
    const Outcome outcome = shell(
        "mkdir -p o; unshare -m bash -c 'mount -t tmpfs -o size=" + std::to_string(kilobytes) + R"(k full o || exit 99
      $K x A.zpaq -to o/ -space >/dev/null; echo status $?
      cd o && find . -type f -exec cmp {} ../{} \;')");
    EXPECT_EQ(outcome.screen, "status 2\n") << outcome;
  }
}

// Only its housekeeping undoes what a run leaves. The check of sizes and dates finds what a killed one left.
TEST_F(StoppedExtract, AfterAKillTheNextRunNamesTheUnfinishedFiles) {
  // KILL cannot be caught, so the run has no chance to remove what it was writing. 137 is 128 plus
  // the signal's number, 9.
  ASSERT_THAT(shell(stopped_restore("fchmod:signal=STOP:when=3", "-threads 1", "KILL")), ExitsWith(137));
  const Outcome plain = run("x A.zpaq -to o/");
  EXPECT_THAT(plain, ExitsWith(1));
  EXPECT_THAT(plain.screen, HasSubstr("DIFFERS o/d/f1\n"));
  EXPECT_THAT(run("x A.zpaq -to o/ -force"), ExitsWith(0));
  EXPECT_THAT(shell(kSame + std::string("same d o/d")), ExitsWith(0));
  // After the forced run nothing is left to name, so a plain run passes again.
  EXPECT_THAT(run("x A.zpaq -to o/"), ExitsWith(0));
}

TEST_F(Extract, ADamagedBlockFailsOnlyItsFiles) {
  // end_block() puts the two files into separate blocks. The random bytes do not compress, so
  // offset 1000 lies within the 5000 of "bad", and "good" does not depend on that block.
  craft(JournalBuilder().file("bad", random_content(5000)).end_block().file("good", "fine"));
  flip_byte("A.zpaq", 1000);
  for (const std::string command : {"x A.zpaq -to o/", "x A.zpaq -to o/ -ramdisk", "w A.zpaq -to o/ -ramdisk"}) {
    const Outcome outcome = shell("rm -rf o; $K " + command);
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_THAT(outcome.screen, HasSubstr("fragment 1 size 5000 checksum failed"));
    EXPECT_EQ(tree("o"), "good=fine ") << command;
  }
  EXPECT_THAT(run("w A.zpaq -test -ramdisk"), ExitsWith(1));
  // On standard output a damaged file must not appear even in part. The status alone reports it.
  EXPECT_THAT(run("x A.zpaq bad -stdout"), AllOf(ExitsWith(1), testing::Field(&Outcome::screen, "")));
}

// Wherever its output is temporary, or there is none, a file that did not come out whole is named by its stored path.
TEST_F(Extract, EachFailureNamesTheStoredPathAndWhatFailed) {
  craft(JournalBuilder().file("s/bad", random_content(5000)).end_block().file("s/good", "fine"));
  flip_byte("A.zpaq", 1000);
  // The first three commands write to a temporary place or nowhere, so they have to name the file
  // as it is stored. The last two leave real output, and there the path includes the target. "0/1"
  // says that none of the one fragment came out.
  const struct {
    const char* command;
    const char* named;
  } cases[] = {
      {"t A.zpaq -paranoid -to tp/", "UKONE 0/1 s/bad\n"},
      {"w A.zpaq -to wp/ -verify -paranoid -threads 2", "UKONE 0/1 s/bad\n"},
      {"w A.zpaq -ramdisk -test", "UKONE 0/1 s/bad\n"},
      {"w A.zpaq -to w/", "UKONE 0/1 w/s/bad\n"},
      {"x A.zpaq -to x/", "UKONE 0/1 x/s/bad\n"},
  };
  for (const auto& [command, named] : cases) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(1)) << command;
    // The texts ruled out here belong to internal paths, which would mean nothing to the user.
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr("Failed (extracted/total fragments, file):\n"), HasSubstr(named),
                                      Not(HasSubstr("ztamlo")), Not(HasSubstr("K:/")), Not(HasSubstr("$XXHASH"))))
        << command;
  }
  // The paranoid check counts what it missed.
  EXPECT_THAT(run("t A.zpaq -paranoid -to tp/").screen,
              AllOf(HasSubstr("Files ==                                 1 (should be 2)"),
                    HasSubstr("ERROR IN PARANOID EXTRACT CHECK")));
  const Outcome streamed = run("x A.zpaq s/bad -stdout");
  EXPECT_THAT(streamed, AllOf(ExitsWith(1), testing::Field(&Outcome::screen, "")));
  // The name of the failed file goes to the error stream, so that standard output holds file
  // content or nothing.
  EXPECT_THAT(streamed.errors, HasSubstr("UKONE 0/1 s/bad\n"));

  // A folder with something in it stands where the file should go. Even -force does not delete it,
  // and the message gives the system's reason.
  ASSERT_THAT(shell("mkdir -p h/s/good/in && touch h/s/good/in/file"), ExitsWith(0));
  const Outcome blocked = run("x A.zpaq -to h/ -force");
  EXPECT_THAT(blocked, ExitsWith(1));
  EXPECT_THAT(blocked.screen, HasSubstr("HIGHLANDER FILE! h/s/good cannot be erased (Directory not empty)\n"));
}

// What decoded before the damage, and checks, is restored: by x of everything as by x of the file alone, and by w. Each
// file comes back bit for bit from all three, or from none, and is then named.
TEST_F(Extract, DamagedBlocksCostOnlyTheFilesWhoseFragmentsTheyTouch) {
  // The files grow from 3000 to 24000 bytes. Numbers 0, 3 and 6 stay random, and the others are
  // reduced to ten characters so that the compressing methods have something to work on.
  constexpr int kFiles = 8;
  for (int i = 0; i < kFiles; ++i) {
    std::string content = random_content(3000 + 3000 * i, i + 1);
    if (i % 3 != 0) {
      // The cast keeps the index from being negative where char is signed. A byte of 200, for
      // example, gives 200 % 10 = 0 and so an "a".
      for (char& c : content) c = "abcd efgh\n"[static_cast<uint8_t>(c) % 10];
    }
    write_file("d/f" + std::to_string(10 + i), content);
  }
  // Per file: the restores that gave it back whole, and whether each that did not named it.
  constexpr const char* kCompare = R"(
    rm -rf full w one*
    $K x A.zpaq -to full/ >full.log; echo "x $?"
    $K w A.zpaq -to w/ >w.log; echo "w $?"
    for f in d/*; do $K x A.zpaq -only "$f" -to "one${f#d/}/" >/dev/null & done; wait
    for f in d/*; do
      whole=; for out in full w one; do cmp -s "$f" "${out/#one/one${f#d/}}/$f" && whole="$whole $out"; done
      case "$whole" in " full w one") echo "$f whole" ;;
        "") grep -q " full/$f$" full.log && grep -q " w/$f$" w.log && echo "$f named" || echo "$f UNNAMED" ;;
        *) echo "$f only from$whole" ;;
      esac
    done)";
  for (const char* method : {"0", "1", "2", "3", "4", "5", "11"}) {
    // The old archive is removed first, or the add would append a version to the damaged one.
    ASSERT_THAT(shell(std::string("rm -f A.zpaq; $K a A.zpaq d -method ") + method), ExitsWith(0));
    const std::string sound = read_file("A.zpaq");
    std::vector<std::pair<size_t, size_t>> d_blocks;
    // Collects the begin and end of the data blocks. "7kSt" occurs at the start of a block, and
    // the letter 17 characters after the start of "jDC" tells its type: 3 for "jDC" itself and 14
    // for the date. For the last block there is no next one, so the size of the archive is its
    // end.
    for (size_t at = sound.find("7kSt"); at != std::string::npos;) {
      const size_t next = sound.find("7kSt", at + 1);
      if (sound.compare(sound.find("jDC", at) + 17, 1, "d") == 0)
        d_blocks.emplace_back(at, std::min(next, sound.size()));
      at = next;
    }
    ASSERT_FALSE(d_blocks.empty()) << method;
    for (const int flips : {1, 5, 50}) {
      SCOPED_TRACE(std::string("method ") + method + ", " + std::to_string(flips) + " flipped");
      // Starts each round from the undamaged bytes, so that the flips do not add up.
      write_file("A.zpaq", sound);
      for (int k = 0; k < flips; ++k) {
        // The flips go round the data blocks in turn and stay 100 bytes away from both ends of a
        // block. In a block of 1200 bytes the span is 1000: flip 0 falls at 100 + 500 = 600, and
        // flip 1, if there is no other block, at 100 + (500 + 7919) % 1000 = 519. A block has to
        // be longer than 200 bytes for this.
        const auto [begin, end] = d_blocks[static_cast<size_t>(k) % d_blocks.size()];
        const size_t span = end - begin - 200;
        flip_byte("A.zpaq", static_cast<int64_t>(begin + 100 + (span / 2 + static_cast<size_t>(k) * 7919) % span));
      }
      // For d/f12 the script compares full/d/f12, w/d/f12 and onef12/d/f12 with the source. It
      // prints "whole" if the three agree, "named" if none does and both logs mention the file,
      // and otherwise one of the two texts that are ruled out below.
      const Outcome outcome = shell(kCompare);
      EXPECT_THAT(outcome.screen, AllOf(HasSubstr("x 1\nw 1\n"), Not(HasSubstr("UNNAMED")), Not(HasSubstr("only"))))
          << outcome.screen;
      // One flipped byte costs the file that holds it, and, where the model carries the damage on, those after it in
      // the block; but not those before it, unless the block is transformed as a whole.
      if (flips == 1 && std::string_view(method) != "3") {
        EXPECT_THAT(outcome.screen, HasSubstr(" whole\n"));
      }
    }
  }
}

// Five versions of d, in A.zpaq or in the parts A_?.zpaq, and a copy of each tree: v1 to v5. Version 3 adds d/f3.
// Every file gets a new date in each version, so each version records them all.
constexpr const char* kFiveVersions = R"(
  five() {
    mkdir d
    for v in 1 2 3 4 5; do
      head -c 8000 /dev/urandom >d/f$v; seq $((v * 100)) >d/common; if [ $v = 4 ]; then rm d/f2; fi
      find d -exec touch -d 200$v-01-01 {} +; cp -a d v$v
      $K a "$1" d >/dev/null || exit
    done
  }
)";

// Damage in version 3 (its c, d, h or i block) leaves versions 1 and 2 exact, and versions 4 and 5 their own, with
// what version 3's damage takes from them named.
TEST_F(Extract, DamageInOneVersionLeavesTheOthersAsStored) {
  ASSERT_THAT(shell(kSame + std::string(kFiveVersions) + "five A.zpaq; cp A.zpaq sound"), ExitsWith(0));
  const std::string sound = read_file("sound");
  std::vector<int64_t> blocks;
  for (size_t at = sound.find("7kSt"); at != std::string::npos; at = sound.find("7kSt", at + 1)) blocks.push_back(at);
  // Five versions of four blocks each: c, d, h and i.
  ASSERT_EQ(blocks.size(), 20);
  // The end of the archive serves as the start of a block after the last, so that the end of a
  // block can always be read from the next entry.
  blocks.push_back(std::ssize(sound));
  const struct {
    char type;
    const char* named;  // by a restore of version 4 or 5
  } cases[] = {{'c', "Version 3 has lost its c block"},
               {'d', "o/d/f3"},
               {'h', "d/f3: "},
               {'i', "Version 3 is damaged: its files may be missing or stale"}};
  for (const auto& [type, named] : cases) {
    // Versions 1 and 2 take up blocks 0 to 7, so version 3 begins at 8: its c block is 8, d is 9,
    // h is 10 and i is 11.
    const size_t block = 8 + std::string_view("cdhi").find(type);
    write_file("A.zpaq", sound);
    flip_byte("A.zpaq", (blocks[block] + blocks[block + 1]) / 2);
    for (const int version : {1, 2}) {
      // The restore may report the damage by its status, and "|| :" keeps that from ending the
      // script under set -e. What is judged is the comparison with the saved tree.
      EXPECT_THAT(shell(kSame + std::string("rm -rf o; $K x A.zpaq -until ") + std::to_string(version) +
                        " -to o/ >/dev/null || :; same v" + std::to_string(version) + " o/d"),
                  ExitsWith(0))
          << type << version;
    }
    for (const int version : {4, 5}) {
      const Outcome restored = shell("rm -rf o; $K x A.zpaq -until " + std::to_string(version) + " -to o/");
      EXPECT_THAT(restored, ExitsWith(1)) << type << version;
      EXPECT_THAT(restored.screen, HasSubstr(named)) << type << version;
      // Only d/f3 is version 3's.
      EXPECT_THAT(shell("diff -r v" + std::to_string(version) + " o/d | grep -v f3"), ExitsWith(1)) << type << version;
    }
    const Outcome info = run("i A.zpaq");
    EXPECT_THAT(info.screen, HasSubstr("5 versions")) << type;
    // The listing does not notice damage to file data, so the line of version 3 ends in a digit
    // for the d block and in "damaged" for the other three.
    EXPECT_THAT(info.screen,
                testing::ContainsRegex(type == 'd' ? "V00000003 [^\n]*[0-9]\n" : "V00000003 [^\n]* damaged\n"))
        << type;
  }
}

// A part cut short at its end leaves the versions of the later parts as they are.
TEST_F(Extract, APartCutAtItsEndHidesNoLaterVersion) {
  // The quoted pattern goes to the tool, which puts one version into each part. The unquoted one
  // in the cp is expanded by the shell.
  ASSERT_THAT(shell(kFiveVersions + std::string("five 'A_?.zpaq'; mkdir sound; cp A_?.zpaq sound/")), ExitsWith(0));
  // The cuts reach further and further back from the end of the part. d/f3 alone contributes 8000
  // random bytes, so even the longest cut leaves a beginning.
  for (const int cut : {10, 150, 5000}) {
    ASSERT_THAT(shell("cp sound/* . && truncate -s -" + std::to_string(cut) + " A_3.zpaq"), ExitsWith(0));
    const Outcome info = run("i 'A_?.zpaq'");
    EXPECT_THAT(info, ExitsWith(1)) << cut;
    EXPECT_THAT(info.screen, HasSubstr("Version 3 ")) << cut;
    EXPECT_THAT(info.screen, HasSubstr("5 versions")) << cut;
    for (const int version : {1, 2, 4, 5}) {
      const std::string number = std::to_string(version);
      // The restore's status is saved in rc because the pipe after it would replace it. The screen
      // gets the lines of diff that do not concern f3.
      const Outcome restored = shell("rm -rf o; $K x 'A_?.zpaq' -until " + number + " -to o/ >/dev/null; rc=$?;" +
                                     "diff -r v" + number + " o/d | grep -v f3; exit $rc");
      // Each version records every file again. Only d/f3 has its data in the cut part.
      EXPECT_EQ(restored.screen, "") << cut << " " << version;
      // Versions 1 and 2 lie before the cut part and need nothing from it. Versions 4 and 5
      // contain d/f3, which has to be reported.
      EXPECT_THAT(restored, ExitsWith(version < 3 ? 0 : 1)) << cut << " " << version;
    }
  }
}

// A part of another archive, with the same number, has taken the place of ours. Its blocks are sound.
TEST_F(Extract, AForeignPartGivesWrongFilesThatAreNamed) {
  write_file("A", random_content(1000000, 1));
  write_file("B", random_content(1000000, 2));
  // B2 is B with 8 bytes changed at offset 500000. In "one", the third version stores C, which is
  // A followed by B, on top of the data of the first two. Then the second part is replaced by the
  // one that holds B2, so C is put together from A and B2 although no block is damaged.
  EXPECT_THAT(shell(R"(
    cp B B2; printf XXXXXXXX | dd of=B2 bs=1 seek=500000 conv=notrunc status=none
    mkdir -p one/v1 one/v2 one/v3 two/v1 two/v2
    cp A one/v1; cp B one/v2; cat A B >one/v3/C; cp A two/v1; cp B2 two/v2/B
    (cd one && for v in v1 v2 v3; do $K a 'p_??.zpaq' $v; done) >/dev/null
    (cd two && for v in v1 v2; do $K a 'p_??.zpaq' $v; done) >/dev/null
    cp two/p_02.zpaq one/)"),
              ExitsWith(0));
  // The wrong file keeps its bytes but not the stored date, so that the next run, which skips files of the stored size
  // and date, names it too.
  for (const char* restore : {"x", "x -ramdisk", "w", "w -ramdisk", "w -ramdisk -checksum", "w -verify -threads 2"}) {
    SCOPED_TRACE(restore);
    const std::string command(restore);
    const std::string word = command.substr(0, 1);
    const Outcome outcome = shell("cd one && rm -rf out && $K " + word + " 'p_??.zpaq' -to out/" + command.substr(1));
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_THAT(outcome.screen, HasSubstr("(ck 00000003) out/v3/C\n"));
    // cmp counts from 1. The first wrong byte lies 500000 bytes into the second half of C, after
    // the 1000000 bytes of A, which makes 1500001.
    EXPECT_THAT(shell("cd one && cmp out/v3/C v3/C").screen, HasSubstr(" 1500001, "));
    // The next run can notice the file only because the date was withheld, since its size is
    // right.
    const Outcome next = shell("cd one && $K x 'p_??.zpaq' -to out/");
    EXPECT_THAT(next, ExitsWith(1));
    EXPECT_THAT(next.screen, HasSubstr("DIFFERS out/v3/C\n"));
    // Its fragments are those that the archive holds, but -force compares the whole file with the stored CRC-32 too.
    const Outcome forced = shell("cd one && $K x 'p_??.zpaq' -to out/ -force");
    EXPECT_THAT(forced, ExitsWith(1));
    EXPECT_THAT(forced.screen, HasSubstr("(ck 00000003) out/v3/C\n"));
    // The forced run must not give the wrong file its stored date either, or it would pass from
    // then on.
    EXPECT_THAT(shell("cd one && $K x 'p_??.zpaq' -to out/").screen, HasSubstr("DIFFERS out/v3/C\n"));
  }
  const Outcome repacked = shell("cd one && $K x 'p_??.zpaq' -repack copy.zpaq");
  EXPECT_THAT(repacked, ExitsWith(1));
  EXPECT_THAT(repacked.screen, AllOf(HasSubstr("(ck 00000003) v3/C\n"), HasSubstr("no repack written")));
  // A repack with a wrong file in it must not stay behind, where it could be taken for a good
  // copy.
  EXPECT_THAT(shell("test -e one/copy.zpaq"), ExitsWith(1));
}

TEST_F(Extract, ARecordWithoutANameIsDamage) {
  // The record with the empty name comes first, so the test also shows that reading goes on after
  // it is skipped.
  craft(JournalBuilder().file("", "lost").file("good", "fine"));
  for (const char* command : {"x A.zpaq -to o/", "t A.zpaq", "l A.zpaq"}) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(1)) << command;
    EXPECT_THAT(outcome.screen, HasSubstr("Skipping a record without a name in version 1")) << command;
  }
  EXPECT_EQ(tree("o"), "good=fine ");
}

TEST_F(Extract, AFailedWriteIsAnError) {
  craft(JournalBuilder().file("f", random_content(2000)));
  for (const std::string command : {"x A.zpaq -to o/", "x A.zpaq -to o/ -ramdisk", "w A.zpaq -to o/ -ramdisk"}) {
    // ulimit -f 1 limits files to 1024 bytes, fewer than the 2000 of f. Going past the limit
    // raises XFSZ, which would end the process. The trap makes the tool inherit an ignored signal,
    // so that the write returns an error that it has to handle.
    EXPECT_THAT(shell("rm -rf o; trap '' XFSZ; ulimit -f 1; $K " + command + " >/dev/null"), ExitsWith(2));
    // A file that was cut short must not carry the stored date, because a later run goes by size
    // and date.
    EXPECT_THAT(shell("stat -c %Y o/f").screen, Not(HasSubstr("1577934245")));
  }
  // /dev/full refuses each write with "No space left", so this covers the path to standard output.
  EXPECT_THAT(run("x A.zpaq f -stdout >/dev/full"), ExitsWith(2));
}

TEST_F(Extract, StandardOutputGetsOneFileInOrderOrNothing) {
  JournalBuilder journal;
  // The two declarations are evaluated in order, so "a" is in the first block and "b" in the one
  // after it. "forth" needs them in the order of the archive, with one repeated. "back" would need
  // the second block before the first.
  const uint32_t a = journal.fragment("a"), b = journal.end_block().fragment("b");
  craft(journal.record("forth", {a, a, b}).record("back", {b, a}));
  for (const char* command : {"x A.zpaq forth -stdout", "x 'A*.zpaq' forth -stdout -verbose"}) {
    EXPECT_THAT(run(command), AllOf(ExitsWith(0), testing::Field(&Outcome::screen, "aab")));
  }

  // Beside the status and the reason, this checks that standard output stayed empty, as a program
  // reading from the pipe would take any byte there for content.
  const auto expect_failure = [&](const std::string& arguments, int status, const char* reason) {
    const Outcome outcome = run("x A.zpaq -stdout " + arguments);
    EXPECT_THAT(outcome, AllOf(ExitsWith(status), testing::Field(&Outcome::screen, "")));
    EXPECT_THAT(outcome.errors, HasSubstr(reason));
  };
  // Without a name both files are selected, and two files on one stream could not be told apart.
  expect_failure("", 2, "only ONE file");
  expect_failure("-only back", 2, "not ordered");
  expect_failure("-only forth >/dev/full", 2, "No space left");
  craft(JournalBuilder().file("f", random_content(5000)));
  flip_byte("A.zpaq", 1000);
  expect_failure("", 1, "checksum failed");
  EXPECT_EQ(run("x A.zpaq -stdout -silent").errors, "");
}

TEST_F(Extract, ChoosesVersionsByRangeAndComment) {
  JournalBuilder journal;
  // Version 1 has f as 1, and version 2 has f as 2 with the folder photos and a comment. The
  // comment is kept as the removal of a special name, hence the call to remove(). craft() closes
  // version 3.
  journal.file("f", "1").commit().folder("photos/").file("f", "2").remove(version_comment_name(2, "../x")).commit();
  craft(journal.file("f", "3"));
  // The comment was stored as "../x", so finding it as "../X" shows that case does not matter.
  EXPECT_THAT(run("x A.zpaq f -to a/ -comment ../X"), ExitsWith(0));
  EXPECT_EQ(tree("a"), "f=2 ");
  // "::2" selects the last two of the three versions, and "-all 2" numbers their folders with two
  // digits. With -comment the text becomes part of the folder name, its slash turned into "_" so
  // that "../x" cannot lead out of b.
  EXPECT_THAT(run("x A.zpaq -to b/ -all 2 -range ::2 -comment"), ExitsWith(0));
  EXPECT_EQ(tree("b"), "02_.._x 02_.._x/f=2 02_.._x/photos 03 03/f=3 ");
  // There are three versions, so asking for the last four is refused, as is a comment that no
  // version has.
  EXPECT_THAT(run("x A.zpaq -to c/ -all -range ::4"), ExitsWith(2));
  EXPECT_THAT(run("x A.zpaq -to c/ -comment unknown"), ExitsWith(2));
}

TEST_F(Extract, RestoresAndTestsAStreamingArchive) {
  write_file("d/big", random_content(2500000));
  write_file("d/empty", "");
  add("d -method s0,0 -threads 2");
  EXPECT_THAT(shell("$K x A.zpaq -to o/ && diff -r d o/d"), ExitsWith(0));
  // Its segments are checked, but no file has a CRC-32 of its own.
  const Outcome tested = run("t A.zpaq");
  // Finding no error is not enough for success: without a CRC-32 for each file the verdict stays
  // unknown, and the status must say so.
  EXPECT_THAT(tested, ExitsWith(1));
  EXPECT_THAT(tested.screen, AllOf(HasSubstr("no error detected"), HasSubstr("VERDICT         : UNKNOWN")));
  EXPECT_THAT(run("w A.zpaq -test"), ExitsWith(1));
  // The random data does not compress, so this offset lies within the content of d/big.
  flip_byte("A.zpaq", 1500000);
  EXPECT_THAT(run("x A.zpaq -to p/"), ExitsWith(1));
  EXPECT_THAT(run("t A.zpaq"), ExitsWith(1));
}

TEST_F(Extract, PrintsTheStoredFileList) {
  write_file("d/listed", "1");
  add();
  // This version was added without -filelist, so there is no list to print.
  EXPECT_THAT(run("x A.zpaq -filelist"), ExitsWith(1));
  write_file("d/too", "2");
  add("d -filelist");
  const Outcome outcome = run("x A.zpaq -filelist");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr(" d/listed\n"));

  // Damage to another file of its block leaves it readable.
  JournalBuilder journal;
  // No block is ended here, so the three fragments share one, with the 3000 random bytes of
  // "other" between the two pieces of the list.
  const uint32_t head = journal.fragment("listed: "), other = journal.fragment(random_content(3000));
  craft(journal.record(kFileListName, {head, journal.fragment("d/listed\n")}).record("other", {other}));
  // The data is stored uncompressed, so its first 40 bytes can be searched for. 1000 bytes further
  // on is still inside the 3000 of the other file.
  flip_byte("A.zpaq", static_cast<int64_t>(read_file("A.zpaq").find(random_content(3000).substr(0, 40))) + 1000);
  const Outcome damaged = run("x A.zpaq -filelist");
  EXPECT_THAT(damaged, ExitsWith(0));
  EXPECT_THAT(damaged.screen, HasSubstr("listed: d/listed\n"));
}

TEST_F(Extract, TheExtractibilityTestCreatesNamesAndTruncatesNothing) {
  // Linux allows 255 bytes in a name. The second file, with 300, cannot be created, and finding
  // that out is the purpose of this test.
  craft(JournalBuilder().file("d/f", "1").file(std::string(300, 'n'), "2"));
  EXPECT_THAT(run("x A.zpaq -to o/ -zero -debug -kill"), ExitsWith(1));
  // The file is created with its name and no content.
  EXPECT_EQ(tree("o"), "d d/f= ");
  write_file("o/d/f", "mine");
  // Files of zero length would truncate what is there, so a target that holds anything is refused,
  // even when -not leaves the file in question out of the run.
  EXPECT_THAT(run("x A.zpaq -to o/ -zero -debug -kill -not d").screen, HasSubstr("there is something in -to"));
  EXPECT_EQ(tree("o"), "d d/f=mine ");
}

}  // namespace

// The reader looks at the archive's size while an add writes its data, and reads the version's c block after the
// commit. Each thread of a traced run stops at its own first call.
TEST_F(Extract, AReaderBesideAWriterSeesTheLastCommit) {
  write_file("b/f", "before");
  // The second add has far more to write than the first, so the writer can be stopped in the
  // middle of its data.
  ASSERT_THAT(shell("seq 200000 >s"), ExitsWith(0));
  for (const std::string key : {"", " -key kk"}) {
    SCOPED_TRACE(key);
    ASSERT_THAT(shell("rm -rf arc.zpaq o; $K a arc.zpaq b" + key), ExitsWith(0));
    // -P limits the tracing to calls on this archive, so that the counts are not thrown off by
    // access to other files.
    const std::string traced = "-P $PWD/arc.zpaq -e inject=";
    const Outcome outcome =
        shell(start_stopped("add", traced + "write:signal=STOP:when=2", "$K a arc.zpaq s" + key) +
              start_stopped("x", traced + "pread64:signal=STOP:when=1", "$K x arc.zpaq -to o/ -threads 1" + key) +
              "kill -CONT $add; wait $add_tracer || exit 98\nkill -CONT $x; wait $x_tracer");
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, Not(HasSubstr("Skipping")));
    // Only the version committed before the reader began may appear, without the file s and
    // without a complaint about skipped data.
    EXPECT_EQ(tree("o"), "b b/f=before ");
    EXPECT_THAT(run("t arc.zpaq" + key), ExitsWith(0));
  }
}
