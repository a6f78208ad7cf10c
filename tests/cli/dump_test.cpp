/*
 * Runs the `dump` command on small archives and checks its exit status and the text it prints.
 * Some archives come from the program's own add, others from JournalBuilder, whose bytes a test
 * then cuts, patches or flips before it writes them to A.zpaq. The expected statuses run through
 * the tests: 0 for a sound archive, 1 where a block is skipped, lost or misdated, 2 for a wrong
 * key. One test goes further and compiles the printed model again, and another stops an add and a
 * dump at chosen system calls to fix the order in which they touch the archive.
 */
#include "engine/config_compiler.h"
#include "engine/method.h"
#include "engine/model_config.h"
#include "foundation/text.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"
#include "support/stopped_run.h"

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

using Dump = Sandbox;

// Serializes a model header, so that two models can be compared as plain strings.
std::string header_bytes(const engine::ModelHeader& model) {
  engine::StringBuffer bytes;
  engine::write_header(model, bytes);
  return std::string(bytes.view());
}

// The loop empties d before it writes the next file, so version 3, for one, removes d/2 and adds
// d/3. Three adds thus give three blocks of a type, and one new fragment per version.
TEST_F(Dump, CountsTheBlocksAndListsTheirContent) {
  ASSERT_THAT(shell("mkdir d; for n in 1 2 3; do rm -f d/*; echo $n > d/$n; $K a A d -key k || exit; done"),
              ExitsWith(0));
  const Outcome summary = run("dump A -key k -summary");
  EXPECT_THAT(summary, ExitsWith(0));
  EXPECT_THAT(summary.screen, ContainsRegex("c block .jump. +3\nd block .data. +3\nh block .hash. +3\n"));
  EXPECT_THAT(summary.screen, Not(ContainsRegex("SHA1|d/1|same model")));

  const std::string full = run("dump A -key k -verbose").screen;
  // Fragment 2 is the content of d/2, the line "2" with its newline, so its hash must equal what
  // sha1sum gives; the first 40 characters are the hex digest without the file name.
  EXPECT_THAT(full, HasSubstr(" 2 SHA1 " + shell("echo 2 | sha1sum").screen.substr(0, 40)));
  // In the last version the removed d/2 stands as a bare name, while d/3 lists its one fragment,
  // number 3.
  EXPECT_THAT(full, ContainsRegex("\n +d/2\n.* d/3  FRAGS .#1.:  3\n"));
  EXPECT_THAT(full, HasSubstr("(same model as block 1)"));
  EXPECT_THAT(run("dump A -key wrong"), ExitsWith(2));
}

TEST_F(Dump, AListedModelCompilesToThatOfTheMethod) {
  write_file("f", std::string(5000, 'x'));
  for (const std::string method : {"x0,5,4,0,3,20", "x0,7ci1", "x0,0w1c0,0,255i2a24t8m8s"}) {
    // The second model is the d block's.
    const Outcome listed = shell("rm -f A.zpaq; $K a A f -method " + method + " > /dev/null && $K dump A -verbose |" +
                                 "awk '/^comp / { ++models } models == 2 { print; if (/end$/) exit }'");
    // The method's config is compiled with its arguments, the listing without any: the dump must
    // therefore print the numbers themselves, not references to arguments.
    const engine::Method parsed = engine::parse_method(method);
    const engine::CompiledConfig wanted = engine::compile_config(engine::make_config(parsed), parsed.arguments.values);
    const engine::CompiledConfig got = engine::compile_config(listed.screen);
    EXPECT_EQ(header_bytes(got.model), header_bytes(wanted.model)) << method;
    EXPECT_EQ(got.pcomp, wanted.pcomp) << method;
  }
}

TEST_F(Dump, MalformedBlocksAreNamedAndPassedOverAndLostOnesAreNoticed) {
  // In turn: a jump shorter than its eight bytes, an h block shorter than its leading four, one
  // whose 11 bytes after those four make no whole record, and a file name that no zero byte ends.
  const std::pair<char, std::string> kMalformed[] = {
      {'c', "123"}, {'h', "12"}, {'h', "1234 and a part"}, {'i', "12345678name without end"}};
  for (const auto& [type, content] : kMalformed) {
    JournalBuilder journal;
    write_file("A.zpaq", journal.journal_block({20250101000000, type, 1}, content).file("a", "1").commit().bytes());
    const Outcome dumped = run("dump A");
    EXPECT_THAT(dumped, ExitsWith(1)) << type << ' ' << content;
    EXPECT_THAT(dumped.screen, HasSubstr("Skipping block at 0: ")) << type << ' ' << content;
    // The one c block counted is that of the sound version that follows, so a malformed c block
    // adds nothing to the count.
    EXPECT_THAT(dumped.screen, HasSubstr("c block (jump)          1\n")) << type << ' ' << content;
  }

  const std::string sound = JournalBuilder().file("a", "1").commit().bytes();
  write_file("A.zpaq", sound);
  // The last "7kSt" opens the last block; with a byte of it flipped, the block is no longer found
  // at all, and the loss itself has to be noticed.
  flip_byte("A.zpaq", static_cast<int64_t>(sound.rfind("7kSt")));
  EXPECT_THAT(run("dump A"), ExitsWith(1));

  // Eight 0xFF bytes read as a signed 64-bit number give -1.
  write_file("A.zpaq", JournalBuilder().journal_block({20250101000000, 'c', 1}, std::string(8, '\xFF')).bytes());
  EXPECT_THAT(run("dump A").screen, HasSubstr("C (jump ) negative"));
  write_file("A.zpaq", JournalBuilder().streamed_block("streamed", "content").bytes());
  EXPECT_THAT(run("dump A -verbose"), ExitsWith(0));
}

// The date of a version is the one that most of its blocks bear, not the one in its c block's name alone.
TEST_F(Dump, NamesABlockDatedUnlikeItsVersion) {
  JournalBuilder journal;
  const std::string sound = journal.file("a", "1").commit().file("b", "2").commit().file("c", "3").commit().bytes();
  for (const char type : {'c', 'h', 'i'}) {
    std::string archive = sound;
    // The first 18 characters of a block's name are the mark (3), the date (14) and the type (1),
    // so the number 0 given here is cut off and does not matter. Adding 2000000 to a date of the
    // form YYYYMMDDhhmmss moves it by two days, to version 2.
    const size_t name =
        archive.find(JournalBlockName{JournalBuilder::kDayZero + 2000000, type, 0}.text().substr(0, 18));
    // The year follows the three characters of the mark: 2024 becomes 2824.
    archive.replace(name + 3, 4, "2824");
    write_file("A.zpaq", archive);
    const Outcome dumped = run("dump A");
    EXPECT_THAT(dumped, ExitsWith(1)) << type;
    EXPECT_THAT(dumped.screen, HasSubstr(format_text("The block at %zu of version 2 is dated 2824-01-02 12:00:00, not "
                                                     "2024-01-02 12:00:00: its name is damaged",
                                                     archive.rfind("7kSt", name))))
        << type;
    // Were 2824 taken for the date of version 2, version 3 would seem to be older than it.
    EXPECT_THAT(dumped.screen, Not(HasSubstr("before version"))) << type;
  }
  write_file("A.zpaq", sound);
  EXPECT_THAT(run("dump A"), ExitsWith(0));
}

// Its blocks are not the version's before it, which keeps its date, and the versions after it keep their numbers.
TEST_F(Dump, AVersionThatLostItsCBlockKeepsItsNumber) {
  JournalBuilder journal;
  std::string archive = journal.file("a", "1").commit().file("b", "2").commit().file("c", "3").commit().bytes();
  const size_t second_c =
      archive.find(JournalBlockName{JournalBuilder::kDayZero + 2000000, 'c', 0}.text().substr(0, 18));
  ASSERT_NE(second_c, std::string::npos);
  // Spoils the first letter of the mark, so the block no longer counts as a c block: two are left
  // beside three d blocks.
  archive[second_c] = 'k';
  write_file("A.zpaq", archive);
  const Outcome dumped = run("dump A");
  EXPECT_THAT(dumped, ExitsWith(1));
  EXPECT_THAT(dumped.screen, HasSubstr("Version 2 has lost its c block"));
  EXPECT_THAT(dumped.screen, Not(ContainsRegex("its name is damaged|Unexpected journaling block|before version")));
  EXPECT_THAT(dumped.screen, HasSubstr("c block (jump)          2\nd block (data)          3\n"));
}

// A damaged block is named and passed over, and the blocks after it are still shown.
TEST_F(Dump, EveryFlippedByteThatSkipsABlockIsAWarning) {
  const std::string sound = JournalBuilder().file("a", "1").commit().remove("a").commit().bytes();
  write_file("sound", sound);
  // Tries each of the first 32 offsets, then every third. An offset is printed if the dump ends
  // with 2, or if status 1 and a report of a skipped block or bad checksum do not come together;
  // empty output means that all passed.
  const Outcome flips = shell(R"sh(
    for ((at = 0; at < $(stat -c %s sound); at += at < 32 ? 1 : 3)); do
      cp sound A.zpaq
      flip_byte A.zpaq $at
      $K dump A >out; status=$?
      skipped=$(grep -c 'Skipping block at\|CHECKSUM ERROR' out)
      if ((status == 2 || (skipped > 0) != (status == 1))); then echo "$at: status $status, $skipped skipped"; fi
      if ((at == 0 || at == 15)) && ! grep -q "Skipping block at 0: " out; then echo "$at: the first block is not named"; fi
    done)sh");
  EXPECT_EQ(flips.screen, "");
}

// Whether the add is stopped in its version, or commits it while the dump reads: the dump ends before it.
TEST_F(Dump, BesideAWriterReadsOnlyCommittedVersions) {
  write_file("b/f", "before");
  ASSERT_THAT(shell("seq 200000 >s"), ExitsWith(0));
  for (const char* when : {"2", "3", "5"}) {
    ASSERT_THAT(shell("rm -f arc.zpaq; $K a arc.zpaq b"), ExitsWith(0));
    const std::string traced = "-P $PWD/arc.zpaq -e inject=";
    // The first dump runs while the add is stopped. The second is stopped at its first read of the
    // archive, and goes on after the add has committed. Statuses 97 and 98 tell a failed first
    // dump from a failed add.
    const Outcome outcome =
        shell(start_stopped("add", traced + "write:signal=STOP:when=" + when, "$K a arc.zpaq s") +
              "$K dump arc.zpaq >during || exit 97\n" +
              start_stopped("dump", traced + "pread64:signal=STOP:when=1", "$K dump arc.zpaq") +
              "kill -CONT $add; wait $add_tracer || exit 98\nkill -CONT $dump; wait $dump_tracer; cat during");
    EXPECT_THAT(outcome, ExitsWith(0)) << when;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("Skipping"))) << when;
    // The one d block is that of b/f, from the version committed beforehand.
    EXPECT_THAT(outcome.screen, HasSubstr("d block (data)          1\n")) << when;
  }
}

TEST_F(Dump, NoticesRecordsThatAreCutOffOrNoLongerInAnIndexBlock) {
  const std::string sound = JournalBuilder().file("a", "1").commit().bytes();
  const size_t type = sound.find("i0000000001");
  // Works on a copy, so each case differs from the sound archive in one byte.
  const auto changed = [&](size_t offset, char byte) { return std::string(sound).replace(offset, 1, 1, byte); };
  // The search for "7kSt" starts at 1 to pass the first block's own tag, so the cut leaves that
  // block alone.
  for (const std::string& damaged : {sound.substr(0, sound.find("7kSt", 1)), changed(type, 'd'), changed(type, 'j'),
                                     changed(sound.find(kJournalMark, type), 'J')}) {
    write_file("A.zpaq", damaged);
    EXPECT_THAT(run("dump A"), ExitsWith(1));
  }
}

}  // namespace
