#include <filesystem>
#include <sstream>

#include "archive/attr_extension.h"
#include "archive/journal_reader.h"
#include "foundation/scoped_override.h"
#include "options/options.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"
#include "support/stopped_run.h"

namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kStamp = " -timestamp 2024-01-02_03:04:05";

ArchiveIndex index_of(const std::string& archive) {
  const ScopedOverride silent(g_silent, true);
  ArchiveIndex index;
  EXPECT_EQ(read_archive(archive, {}, index).status(), kStatusOk) << archive;
  return index;
}

size_t versions_of(const std::string& archive) { return index_of(archive).ver.size() - 1; }

std::vector<std::string> live_names(const std::string& archive) {
  std::vector<std::string> names;
  for (const auto& [name, file] : index_of(archive).dt) {
    if (file.date != 0) names.push_back(name);
  }
  return names;
}

std::vector<int> fragment_sizes(const std::string& archive, const std::string& name) {
  const ArchiveIndex index = index_of(archive);
  std::vector<int> sizes;
  for (const uint32_t id : index.dt.at(name).ptr) sizes.push_back(index.ht[id].usize);
  return sizes;
}

// The cutting rule, a byte at a time. Existing archives were cut by it.
std::vector<int> expected_fragment_sizes(const std::string& content, int exponent, int unit = 1) {
  std::vector<int> sizes{0};
  std::array<uint8_t, 256> o1{};
  uint32_t hash = 0;
  uint8_t previous = 0;
  for (const uint8_t byte : content) {
    hash = (hash + byte + 1) * (byte == o1[previous] ? 314159265u : 271828182u);
    o1[previous] = byte;
    previous = byte;
    const int size = ++sizes.back();
    if (size % unit != 0 || (size < 8128 << exponent && (size < 64 << exponent || hash >= 1u << (22 - exponent))))
      continue;
    sizes.push_back(0);
    o1 = {};
    hash = previous = 0;
  }
  return sizes;
}

std::string prose(size_t size) {
  std::string text;
  for (const uint8_t choice : random_content(size / 4, 7)) text += "word" + std::to_string(choice % 50) + " ";
  return text.substr(0, size);
}

class Add : public Sandbox {
 protected:
  Add() {
    write_file("src/empty", "");
    write_file("src/sub/text.txt", prose(50000));
    write_file("src/big", random_content(3 << 20));
  }

  // The independent decoder rebuilds every file and compares it with the disk.
  void expect_matches_disk(const std::string& archive) const {
    EXPECT_THAT(run("p " + archive + " -verify"), ExitsWith(0));
  }
  void expect_refused(const std::string& arguments, const std::string& reason) const {
    const std::string state = "cksum *.zpaq 2>&1";
    const std::string before = shell(state).screen;
    const Outcome outcome = run_logged(arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.log, HasSubstr(reason)) << arguments;
    EXPECT_EQ(shell(state).screen, before) << arguments;
  }
  // Starts an add of endless input in the background, and runs `then` once `file` has grown past `size`.
  Outcome during_add(const std::string& arguments, const std::string& file, const std::string& then,
                     int64_t size = 6000000) const {
    const std::string past = file + " past " + std::to_string(size) + " bytes";
    return shell("set -m; rm -f pipe; mkfifo pipe; $K a " + arguments + " -stdin -method 00 <pipe & add=$!\n" +
                 "end_at_exit $add; exec 3>pipe; head -c 8M /dev/urandom >&3\n" + "grown() { (($(stat -c %s " + file +
                 " 2>/dev/null || echo -1) > " + std::to_string(size) + ")); }\n" + "wait_for $add '" + past +
                 "' grown || exit 99\n" + then);
  }
  // strace stops the whole add at the chosen system call, and `then` runs before it goes on; $add is its process id.
  Outcome stopped_add(const std::string& call, int when, const std::string& arguments, const std::string& then) const {
    const std::string stop = "-e trace=" + call + " -e inject=" + call + ":signal=STOP:when=" + std::to_string(when);
    return shell(start_stopped("add", stop, "$K a " + arguments) + then + "; kill -CONT $add; wait $add_tracer");
  }
};

TEST_F(Add, WritesTheSameArchiveWithAnyNumberOfThreads) {
  for (int i = 0; i < 600; ++i) write_file("src/many/" + std::to_string(i), prose(40 * i));
  ASSERT_THAT(run(std::string("a 1.zpaq src -method 10 -threads 1") + kStamp), ExitsWith(0));
  ASSERT_THAT(run(std::string("a 4.zpaq src -method 10 -threads 4 -buffer 5000") + kStamp), ExitsWith(0));
  EXPECT_TRUE(read_file("1.zpaq") == read_file("4.zpaq"));
  expect_matches_disk("4.zpaq");

  const ArchiveIndex index = index_of("4.zpaq");
  EXPECT_GT(index.block.size(), 3u);
  EXPECT_EQ(read_file("4.zpaq").substr(104 + index.ver[1].csize + 28, 28), "jDC20240102030405h0000000001");
}

TEST_F(Add, EveryWayOfStoringRestores) {
  for (const std::string options : {"", "-method 0 -nodedup -715", "-method x0,1,4,0,3,20 -blake3 -verify -test",
                                    "-method s0 -threads 1", "-fast", "-hashdeep", "-fragment 30 -method 10"}) {
    const Outcome outcome = shell("rm -rf a.zpaq out; set -e; for n in 1 2; do echo $n >>src/log; $K a a.zpaq src " +
                                  options + "; done; $K x a.zpaq -to out; diff -r src out/src");
    EXPECT_THAT(outcome, ExitsWith(0)) << options;
    if (options != "-hashdeep") continue;
    EXPECT_THAT(read_file("out/VFILE-l-hashdeep.txt"), HasSubstr("0,d41d8cd98f00b204e9800998ecf8427e,src/empty"));
  }
}

TEST_F(Add, CutsFragmentsWhereExistingArchivesHaveThem) {
  const std::string content =
      random_content(700000) + std::string(600000, '\0') + std::string(600000, 'a') + prose(300000);
  write_file("f", content);
  for (const int exponent : {0, 6}) {
    const std::string archive = std::to_string(exponent) + ".zpaq";
    ASSERT_THAT(run("a " + archive + " f -fragment " + std::to_string(exponent)), ExitsWith(0));
    EXPECT_EQ(fragment_sizes(archive, "f"), expected_fragment_sizes(content, exponent));
  }
  ASSERT_THAT(shell("cat f | $K a piped.zpaq any/f -stdin"), ExitsWith(0));
  EXPECT_EQ(fragment_sizes("piped.zpaq", "f"), expected_fragment_sizes(content, 6, 4096));
  expect_matches_disk("piped.zpaq");

  const int first_cut = expected_fragment_sizes(content, 6).front();
  write_file("f", content.substr(0, first_cut));
  ASSERT_THAT(run("a exact.zpaq f"), ExitsWith(0));
  EXPECT_THAT(fragment_sizes("exact.zpaq", "f"), ElementsAre(first_cut, 0));
}

TEST_F(Add, RatesABlockWithItsTrailer) {
  // All 255 bytes are redundant, and the trailer takes the block beyond 256.
  write_file("zeros", std::string(255, '\0'));
  EXPECT_THAT(run("a a.zpaq zeros -debug2").screen, HasSubstr("d0000000001 14,127,0 "));
}

TEST_F(Add, StoresOnlyWhatIsNew) {
  ASSERT_THAT(run("a a.zpaq src"), ExitsWith(0));
  const std::string first = read_file("a.zpaq");
  const auto written = std::filesystem::last_write_time("a.zpaq");
  EXPECT_THAT(run("a a.zpaq src"), ExitsWith(0));
  EXPECT_THAT(run("a a.zpaq src -only '*.txt'"), ExitsWith(0));
  EXPECT_THAT(run("a a.zpaq src -only '*.none'"), ExitsWith(1));
  EXPECT_THAT(run("a a.zpaq src/big"), ExitsWith(1));
  EXPECT_TRUE(read_file("a.zpaq") == first);
  EXPECT_EQ(std::filesystem::last_write_time("a.zpaq"), written);

  // The archive already holds the empty fragment, which must not keep the last block from being closed.
  write_file("src/copy", read_file("src/big") + "and a tail");
  write_file("src/empty.too", "");
  const Outcome second = run("a a.zpaq src -all");
  EXPECT_THAT(second.screen, HasSubstr("Files  added +2\n"));
  EXPECT_LT(read_file("a.zpaq").size(), first.size() + 530000);
  expect_matches_disk("a.zpaq");
}

TEST_F(Add, RecordsAttributesDeletionsAndAComment) {
  ASSERT_THAT(run("a a.zpaq src -sha256"), ExitsWith(0));
  const DT before = index_of("a.zpaq").dt.at("src/big");
  const Outcome outcome = shell("chmod 600 src/big; rm src/empty; $K a a.zpaq src -comment c1");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr(" 1 -removed"));

  const DT after = index_of("a.zpaq").dt.at("src/big");
  EXPECT_EQ(after.attr >> 8 & 0777, 0600);
  EXPECT_EQ(after.ptr, before.ptr);
  EXPECT_EQ(after.extension, before.extension);
  EXPECT_THAT(live_names("a.zpaq"), Not(testing::Contains("src/empty")));
  EXPECT_THAT(run("v a.zpaq"), ExitsWith(0));
  expect_refused("a a.zpaq src -comment C1", "38579");
}

TEST_F(Add, ComparesUnderTheStoredNames) {
  for (const std::string mapping : {"-to out", "-find src/ -replace out/"}) {
    std::filesystem::remove("a.zpaq");
    write_file("src/gone", "x");
    ASSERT_THAT(run("a a.zpaq src " + mapping), ExitsWith(0));
    const Outcome outcome = shell("rm src/gone; $K a a.zpaq src -not src/sub " + mapping);
    EXPECT_THAT(outcome.screen, HasSubstr("Files  removed -1\n")) << mapping;
    EXPECT_THAT(live_names("a.zpaq"), ElementsAre("out/", "out/big", "out/empty", "out/sub/", "out/sub/text.txt"));
  }
  ASSERT_THAT(run("a prefixed.zpaq src/big -replace P"), ExitsWith(0));
  EXPECT_THAT(live_names("prefixed.zpaq"), ElementsAre("Psrc/big"));
}

// A -find that names no whole component of what was scanned would store every name as it stands.
TEST_F(Add, WritesNothingWhenFindMatchesNothing) {
  for (const char* mapping : {"-find srx/ -replace out/", "-find sr -replace out", "-find src/bi -replace out"}) {
    std::filesystem::remove("a.zpaq");
    const Outcome outcome = run(std::string("a a.zpaq src ") + mapping);
    EXPECT_THAT(outcome, ExitsWith(1)) << mapping;
    EXPECT_THAT(outcome.screen, HasSubstr("Nothing was written")) << mapping;
    EXPECT_FALSE(exists("a.zpaq")) << mapping;
  }
  ASSERT_THAT(run("a a.zpaq src -find src/big -replace src/large"), ExitsWith(0));
  EXPECT_THAT(live_names("a.zpaq"), testing::Contains("src/large"));
  EXPECT_THAT(run("a a.zpaq src -find src/bi -replace out -force"), ExitsWith(1));
  EXPECT_EQ(versions_of("a.zpaq"), 1U);
}

TEST_F(Add, NamesTheFileThatLosesItsNameToAnother) {
  write_file("one/f", "1");
  write_file("two/f", "22");
  for (const std::string mapping : {"one/f two/f -nopath", "one two -to m m", "one two -find two -replace one"}) {
    std::filesystem::remove("a.zpaq");
    for (int round = 0; round < 2; ++round) {
      const Outcome outcome = run("a a.zpaq " + mapping);
      EXPECT_THAT(outcome, ExitsWith(2)) << mapping;
      EXPECT_THAT(outcome.screen, HasSubstr("<<one/f>> is not stored")) << mapping;
      EXPECT_EQ(index_of("a.zpaq").dt.rbegin()->second.size, 2) << mapping;
    }
  }
  // Folders may be merged, and a file may be reached twice.
  EXPECT_THAT(run("a b.zpaq one ./one src/sub -to m m m"), ExitsWith(0));
  EXPECT_THAT(live_names("b.zpaq"), ElementsAre("m/", "m/f", "m/text.txt"));
}

TEST_F(Add, RereadsFilesWhoseDateCannotBeTrusted) {
  write_file("src/sheet.xls", "1");
  ASSERT_THAT(shell("touch -d 2020-01-01 src/big src/sheet.xls; $K a a.zpaq src -to out"), ExitsWith(0));
  flip_byte("src/big", 1000);
  write_file("src/sheet.xls", "2");
  const std::string add = "touch -d 2020-01-01 src/big src/sheet.xls; $K a a.zpaq src -to out ";
  EXPECT_THAT(shell(add + "-xls").screen, HasSubstr("0 +added"));
  EXPECT_THAT(shell(add).screen, HasSubstr("1 +added"));
  const Outcome paranoid = shell(add + "-xls -paranoid -threads 1");
  EXPECT_THAT(paranoid.screen, HasSubstr("forced files 1\n"));
  EXPECT_THAT(paranoid.screen, HasSubstr("1 +added"));
}

// Dates have whole seconds: a file rewritten in the second in which an add read it looks unchanged. A date in the
// future stands for that second here. An add that began in the second of the one before it is dated a second later.
TEST_F(Add, RereadsFilesThatMayHaveChangedInTheSecondTheyWereStored) {
  const std::string touch = "TZ=UTC touch -d '2099-01-01 00:00:00' src/big; ";
  const std::pair<std::string, std::string> adds[] = {
      {"", touch + "$K a a.zpaq src"},
      {"$K a a.zpaq src/sub -until 20990101000000 && ", touch + "$K a a.zpaq src"},
  };
  for (const auto& [first, add] : adds) {
    SCOPED_TRACE(first);
    write_file("src/big", random_content(3 << 20));
    ASSERT_THAT(shell("rm -rf a.zpaq o; " + first + add), ExitsWith(0));
    flip_byte("src/big", 1000);
    const Outcome outcome = shell(add + " -threads 1");
    EXPECT_THAT(outcome, ExitsWith(0));
    EXPECT_THAT(outcome.screen, HasSubstr("1 +added"));
    EXPECT_THAT(shell("$K x a.zpaq -to o/ >/dev/null && cmp src/big o/src/big"), ExitsWith(0));
  }
}

TEST_F(Add, ReadsInTheChosenOrder) {
  write_file("o/a.TXT", "small");
  write_file("o/b.txt", prose(40000));
  write_file("o/c.bin", "1");
  write_file("o/readme", "12");
  const std::pair<std::string, std::string> cases[] = {{"", "rcba"}, {"-nosort", "abcr"}, {"-orderby size", "crab"}};
  for (const auto& [option, expected] : cases) {
    std::filesystem::remove("a.zpaq");
    ASSERT_THAT(run("a a.zpaq o " + option), ExitsWith(0));
    std::string order(4, ' ');
    for (const auto& [name, file] : index_of("a.zpaq").dt) {
      if (!file.ptr.empty()) order.at(file.ptr.front() - 1) = name[2];
    }
    EXPECT_EQ(order, expected) << option;
  }
}

TEST_F(Add, TakesNoRealFileForOneOfItsOwn) {
  write_file("src/ROMFILE-1.bin", "rom");
  write_file("src/sub/CSVFILE-1.csv", "csv");
  ASSERT_THAT(shell("$K a src/self.zpaq src && $K a src/self.zpaq src -force"), ExitsWith(0));
  EXPECT_THAT(live_names("src/self.zpaq"), ElementsAre("src/", "src/ROMFILE-1.bin", "src/big", "src/empty", "src/sub/",
                                                       "src/sub/CSVFILE-1.csv", "src/sub/text.txt"));
  expect_matches_disk("src/self.zpaq");

  ASSERT_THAT(shell("mkdir tmp; echo piped | TMPDIR=tmp $K a b.zpaq in.txt -stdin -filelist && rmdir tmp"),
              ExitsWith(0));
  EXPECT_THAT(live_names("b.zpaq"), ElementsAre("VFILE-l-filelist.txt", "in.txt"));
  EXPECT_EQ(index_of("b.zpaq").dt.at("in.txt").size, 6);
}

TEST_F(Add, FastListingIsFoundThroughItsPointer) {
  for (const char* version : {"1", "2"}) {
    ASSERT_THAT(run(std::string("a a.zpaq src -fast -comment v") + version), ExitsWith(0));
    const ArchiveIndex index = index_of("a.zpaq");
    const Block& block = index.block.back();
    const DT& listing = index.dt.at("MFILE-memfile");
    EXPECT_EQ(block.start, listing.ptr.front());
    const std::string start =
        "filelistpointer:" + std::to_string(block.offset) + "|" + std::to_string(listing.size) + "|";
    const std::string& pointer = index.dt.lower_bound(start)->first;
    ASSERT_THAT(pointer, testing::StartsWith(start));
    const std::string table_name = read_file("a.zpaq").substr(std::stoll(pointer.substr(start.size())) + 45, 11);
    EXPECT_EQ(table_name.front(), 'h');
    EXPECT_EQ(std::stoul(table_name.substr(1)), block.start);
  }
  EXPECT_THAT(run("p a.zpaq"), ExitsWith(0));
}

TEST_F(Add, RefusesWithoutTouchingAnything) {
  ASSERT_THAT(shell("$K a a.zpaq src/sub && $K a s.zpaq src/sub -method s4 && $K a e.zpaq src/sub -key pw && "
                    "$K a 'h?.zpaq' src/sub && cp h1.zpaq h3.zpaq && cp h1.zpaq g2.zpaq && $K a 'u?.zpaq' src/sub && "
                    "$K a 'z?.zpaq' src/sub && $K a 'z?.zpaq' src/big && $K a 'z?.zpaq' src/empty && : >z2.zpaq && "
                    "ln -s /dev/null null.link"),
              ExitsWith(0));
  const std::pair<std::string, std::string> cases[] = {
      {"a new.zpaq src -method x4,9", "error"},
      {"a '' src", "87127"},
      {"a null.link src", "not a regular file"},
      {"a new.zpaq src -method 112", "blocksize must be 0..11"},
      {"a a.zpaq src -method q", "-method must begin with"},
      {"a a.zpaq src -method s4", "cannot update journaling archive"},
      {"a s.zpaq src", "cannot update streaming archive"},
      {"a e.zpaq src -key other", "password incorrect"},
      {"a a.zpaq src -ifexist nowhere", "63380"},
      {"a a.zpaq one two -stdin", "40090"},
      {"append a.zpaq one -stdin", "-stdin"},
      {"a a.zpaq src -collision -fasttxt", "62064"},
      {"a a.zpaq src -checktxt ./a.zpaq", "would overwrite a.zpaq"},
      {"a new.zpaq src -checktxt new.zpaq", "would overwrite new.zpaq"},
      {"a 'u?.zpaq' src -fasttxt u1.zpaq", "would overwrite u1.zpaq"},
      {"a a.zpaq src -freeze cold", "-freeze without -maxsize"},
      {"a 'n?.zpaq' src -index a.zpaq", "index is a regular archive"},
      {"a 'h?.zpaq' src", "38716"},
      {"a 'g?.zpaq' src", "g1.zpaq is missing, but later parts exist"},
      {"a 'z?.zpaq' src", "z2.zpaq is empty, but a later part follows"},
      {"a 'u?.zpaq' src -until 0", "u1.zpaq"},
      {"a 'c?.zpaq' src -chunk 100KB", "62771"},
      {"a 'c?.zpaq' src -chunk 100KB -space", "37989"},
      {"a 'c*.zpaq' src -chunk 1MB -space", "'*'"},
  };
  for (const auto& [arguments, reason] : cases) expect_refused(arguments, reason);
}

// The index alone tells where the new part begins, and which fragments and files the archive has.
TEST_F(Add, RefusesAnIndexThatIsDamagedOrDescribesOtherParts) {
  ASSERT_THAT(shell("mkdir other && cp -r src other/ && echo other >>other/src/sub/text.txt && "
                    "for dir in . other; do (cd $dir && for f in src/sub src; do "
                    "$K a 'p_??.zpaq' $f -index i.zpaq && $K a 'k_??.zpaq' $f -index k.zpaq -key pw || exit; done) "
                    "done >/dev/null && mkdir saved && cp *.zpaq saved/"),
              ExitsWith(0));
  const std::string index = read_file("i.zpaq");
  const size_t last_h = index.rfind("jDC\x01", index.rfind("7kSt"));
  ASSERT_NE(last_h, std::string::npos);
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"cp other/i.zpaq .", "a 'p_??.zpaq' src -index i.zpaq", "p_01.zpaq has "},
      {"cp other/k.zpaq .", "a 'k_??.zpaq' src -index k.zpaq -key pw", "k_01.zpaq has another salt"},
      {"flip_byte p_02.zpaq -9", "a 'p_??.zpaq' src -index i.zpaq", "p_02.zpaq does not end with version 2"},
      {"rm p_02.zpaq", "a 'p_??.zpaq' src -index i.zpaq", "p_02.zpaq of version 2 is missing, but p_01.zpaq is not"},
      {"", "a 'p_??.zpaq' src -index none.zpaq", "p_01.zpaq exists: the index none.zpaq does not describe"},
      {"truncate -s " + std::to_string(last_h + 40) + " i.zpaq", "a 'p_??.zpaq' src -index i.zpaq", "damaged"},
      {"flip_byte i.zpaq " + std::to_string(index.rfind("7kSt") - 6), "a 'p_??.zpaq' src -index i.zpaq", "damaged"},
      {"flip_byte i.zpaq -6", "a 'p_??.zpaq' src -index i.zpaq", "damaged"},
  };
  for (const auto& [damage, arguments, reason] : cases) {
    ASSERT_THAT(shell("cp saved/*.zpaq . && " + (damage.empty() ? "true" : damage)), ExitsWith(0)) << damage;
    expect_refused(arguments, reason);
  }
  ASSERT_THAT(shell("cp saved/*.zpaq . && echo new >src/new"), ExitsWith(0));
  EXPECT_THAT(run("a 'p_??.zpaq' src -index i.zpaq"), ExitsWith(0));
  EXPECT_THAT(run("a 'k_??.zpaq' src -index k.zpaq -key pw"), ExitsWith(0));
}

// Extraction refuses an archive whose fragment tables are out of order, and would refuse the new version with it.
TEST_F(Add, RefusesPartsInTheWrongOrder) {
  ASSERT_THAT(shell("for f in src/sub src/big; do $K a 'N_??.zpaq' $f && $K a 'c_??.zpaq' $f -chunk 64MB || exit; "
                    "done >/dev/null && cat N_02.zpaq N_01.zpaq >s.zpaq && "
                    "for p in N c; do mv ${p}_01.zpaq t && mv ${p}_02.zpaq ${p}_01.zpaq && mv t ${p}_02.zpaq; done"),
              ExitsWith(0));
  for (const char* arguments : {"a s.zpaq src", "a 'N_??.zpaq' src", "a 'c_??.zpaq' src -chunk 64MB"})
    expect_refused(arguments, "unordered frags");
}

TEST_F(Add, NeverWritesOverVersionsThatDamageHides) {
  ASSERT_THAT(shell("$K a a.zpaq src/sub && $K a a.zpaq src/empty"), ExitsWith(0));
  // The stored length of the first h block now reaches beyond the end of the file. The reader finds the blocks behind
  // it again, so the new version follows them.
  const std::string archive = read_file("a.zpaq");
  flip_byte("a.zpaq", static_cast<int64_t>(archive.find("jDC\x01", archive.find("h0000000001")) + 7));
  const std::string damaged = read_file("a.zpaq");
  EXPECT_THAT(run("a a.zpaq src"), ExitsWith(1));
  EXPECT_TRUE(read_file("a.zpaq").starts_with(damaged));
  EXPECT_THAT(run("i a.zpaq").screen, HasSubstr("3 versions"));
}

TEST_F(Add, NeverWritesOverABlockThatLacksOnlyItsLastByte) {
  ASSERT_THAT(run("a a.zpaq src/sub"), ExitsWith(0));
  const std::string archive = read_file("a.zpaq");
  // The i block still restores its files, and new ones would be deduplicated against the h block.
  for (const size_t block_end : {archive.size(), archive.rfind("7kSt")}) {
    write_file("a.zpaq", archive.substr(0, block_end - 1));
    expect_refused("a a.zpaq src", "would overwrite");
    expect_refused("a a.zpaq src -until 1", "would overwrite");
  }
}

TEST_F(Add, DatesAVersionAfterTheLastWhenTheClockIsBehind) {
  std::string archive = JournalBuilder().file("a", "1").commit().bytes();
  for (size_t at = archive.find("jDC2024"); at != std::string::npos; at = archive.find("jDC2024", at)) {
    archive.replace(at + 3, 4, "2999");
  }
  write_file("A.zpaq", archive);
  write_file("d/f", "2");
  const Outcome added = run("a A d");
  EXPECT_THAT(added, ExitsWith(0));
  EXPECT_THAT(added.screen, HasSubstr("The last version is dated 2999-01-01 12:00:00: each version is dated later"));
  EXPECT_EQ(index_of("A.zpaq").ver.back().date, 29990101120001);
}

// A date that only one block of the last version bears is damage in that block's name, and moves no later version.
TEST_F(Add, DatesAVersionAfterTheDateThatTheBlocksOfTheLastAgreeOn) {
  write_file("d/f", "2");
  for (const char type : {'c', 'h', 'i'}) {
    std::string archive = JournalBuilder().file("a", "1").commit().bytes();
    archive.replace(archive.find("jDC20240101120000" + std::string(1, type)) + 3, 4, "2999");
    write_file("A.zpaq", archive);
    const Outcome added = run("a A d");
    EXPECT_THAT(added.screen, HasSubstr("of version 1 is dated 2999-01-01 12:00:00, not 2024-01-01 12:00:00: its "
                                        "name is damaged"))
        << type;
    EXPECT_THAT(added.screen, Not(HasSubstr("adjusting date"))) << type;
    const Outcome versions = run("i A.zpaq");
    EXPECT_THAT(versions, ExitsWith(1)) << type;
    EXPECT_THAT(versions.screen, AllOf(HasSubstr("V00000001 2024-01-01 12:00:00"), HasSubstr("V00000002 20"),
                                       Not(HasSubstr("V00000002 2999"))))
        << type;
  }
}

TEST_F(Add, AKilledAddLeavesTheOldVersions) {
  ASSERT_THAT(shell("$K a a.zpaq src/sub && $K a 'm?.zpaq' src/sub"), ExitsWith(0));
  const std::string old = read_file("a.zpaq");
  const Outcome killed =
      during_add("a.zpaq s.bin", "a.zpaq", "$K a a.zpaq src; echo second=$?; kill -9 $add; wait $add");
  EXPECT_THAT(killed, ExitsWith(137));
  EXPECT_THAT(killed.screen, HasSubstr("being written by another process"));
  EXPECT_THAT(killed.screen, HasSubstr("second=2"));

  const Outcome next = run("a a.zpaq src/empty");
  EXPECT_THAT(next, ExitsWith(0));
  EXPECT_THAT(next.screen, HasSubstr("Incomplete transaction ignored"));
  EXPECT_TRUE(read_file("a.zpaq").starts_with(old));
  EXPECT_THAT(run("trim a.zpaq").screen, HasSubstr("Nothing to trim"));
  EXPECT_THAT(run("t a.zpaq"), ExitsWith(0));
  expect_matches_disk("a.zpaq");

  EXPECT_THAT(during_add("'m?.zpaq' s.bin", "m2.zpaq", "kill -9 $add; wait $add"), ExitsWith(137));
  expect_refused("a 'm?.zpaq' src", "m2.zpaq");
}

TEST_F(Add, NamesTheFileThatAKilledAddLeftUnusable) {
  ASSERT_THAT(shell("touch new.zpaq m1.zpaq; $K append cut.zpaq src && truncate -s 1000 cut.zpaq"), ExitsWith(0));
  expect_refused("a new.zpaq src -key k", "cannot read salt from new.zpaq");
  expect_refused("a 'm?.zpaq' src -key k", "cannot read salt from m1.zpaq");
  expect_refused("append cut.zpaq src", "cut.zpaq is damaged or cut short");
}

TEST_F(Add, CtrlCRemovesOnlyWhatIsUncommitted) {
  ASSERT_THAT(run("a old.zpaq src/sub"), ExitsWith(0));
  for (const std::string signal : {"INT", "TERM", "HUP"}) {
    const std::string interrupt = "kill -" + signal + " $add; wait $add";
    EXPECT_THAT(during_add("old.zpaq s.bin", "old.zpaq", interrupt), ExitsWith(1)) << signal;
    EXPECT_EQ(versions_of("old.zpaq"), 1u) << signal;
    EXPECT_THAT(during_add("'new?.zpaq' s.bin -index index.zpaq", "new1.zpaq", interrupt), ExitsWith(1)) << signal;
    EXPECT_FALSE(exists("new1.zpaq") || exists("index.zpaq")) << signal;
    EXPECT_THAT(during_add("'c??.zpaq' s.bin -chunk 7MB", "c01.zpaq", interrupt), ExitsWith(1)) << signal;
    EXPECT_FALSE(exists("c01.zpaq")) << signal;
  }
  // As under nohup.
  EXPECT_THAT(shell("trap '' HUP; mkfifo in; $K a hup.zpaq s.bin -stdin <in & exec 3>in; head -c 1M /dev/urandom >&3; "
                    "kill -HUP $!; exec 3>&-; wait $!"),
              ExitsWith(0));
}

TEST_F(Add, AFullDiskCommitsNothing) {
  ASSERT_THAT(shell("$K a a.zpaq src/sub && $K a 'p?.zpaq' src/sub -index i.zpaq"), ExitsWith(0));
  const std::string sizes = shell("stat -c %s a.zpaq i.zpaq").screen;
  for (const char* arguments : {"a a.zpaq src -threads 1", "a a.zpaq src -method 10 -threads 4", "append a.zpaq src",
                                "a 'p?.zpaq' src -index i.zpaq"}) {
    const Outcome outcome = shell(std::string("trap '' XFSZ; ulimit -f 1024; $K ") + arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr("exiting from writeThread")) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr("This version is not added, and what it wrote is taken back")) << arguments;
    EXPECT_THAT(outcome.screen, Not(HasSubstr("Archive seems corrupt"))) << arguments;
    EXPECT_EQ(shell("stat -c %s a.zpaq i.zpaq").screen, sizes) << arguments;
    EXPECT_EQ(versions_of("a.zpaq"), 1u);
    EXPECT_EQ(versions_of("i.zpaq"), 1u);
    EXPECT_FALSE(exists("p2.zpaq"));
  }
  EXPECT_THAT(run("a a.zpaq src"), ExitsWith(0));
  expect_matches_disk("a.zpaq");
}

// On a disk that is really full, a failed add and a failed backup leave the space as it was, and once there is room
// the next run goes on with no switch.
TEST_F(Add, AFullDiskIsFreeAgainAfterTheFailedAdd) {
  write_file("small/a", random_content(100'000, 1));
  write_file("big/b", random_content(1'500'000, 2));
  const Outcome outcome = shell(R"sh(unshare -m sh -c '
    set -e
    mkdir full
    mount -t tmpfs -o size=1M none full
    free() { df --output=avail full | tail -1; }
    cp -a big whole
    for run in "a full/a.zpaq" "backup full/b.zpaq"; do
      rm -rf big
      cp -a whole big
      $K $run small >/dev/null
      before=$(free)
      if $K $run big >out; then echo "$run: added"; fi
      grep -q "The disk is full. This version is not added" out
      [ "$(free)" = "$before" ] || echo "$run: $before before, $(free) after"
      rm big/b
      echo more >big/more
      $K $run big >/dev/null
    done
    $K t full/a.zpaq >/dev/null
    $K testbackup full/b.zpaq -verify >/dev/null
    echo done')sh");
  EXPECT_EQ(outcome.screen, "done\n") << outcome;
}

TEST_F(Add, CommitsBetweenTwoSyncsAndOnlyThenTellsTheIndex) {
  const Outcome outcome =
      shell(std::string(kStrace) + R"(-y -e trace=write,pwrite64,fsync $K a 'p?.zpaq' src -index i.zpaq >log
      sed -nE 's/^[0-9]+ +([a-z0-9]+)\([0-9]+<.*\/(p1|i)\.zpaq>.*/\1 \2/p' trace | uniq | xargs)");
  EXPECT_EQ(outcome.screen, "write p1 fsync p1 pwrite64 p1 fsync p1 write i fsync i pwrite64 i fsync i\n") << outcome;
}

// A signal at each step of an add of a new part: it takes back the part, unless the version in it is committed.
TEST_F(Add, ATerminatedAddLeavesAnArchiveThatTheNextAddContinues) {
  write_file("more/big", random_content(6 << 20));
  const auto signalled_add = [this](const std::string& call, int when, const std::string& archive,
                                    const std::string& signal) {
    return stopped_add(call, when, archive + " src more", "kill -" + signal + " $add");
  };
  const std::tuple<const char*, int, const char*> moments[] = {
      {"flock", 1, "TERM"},           // before the new part exists
      {"flock", 2, "TERM"},           // with the new part still empty
      {"sync_file_range", 1, "HUP"},  // with some of it written
      {"fsync", 1, "TERM"},           // with all of it written
      {"pwrite64", 1, "TERM"},        // in the commit
      {"fsync", 3, "TERM"}};          // as the commit becomes durable
  for (const auto& [call, when, signal] : moments) {
    SCOPED_TRACE(std::string(call) + " " + std::to_string(when) + " " + signal);
    ASSERT_THAT(shell("rm -f N_*.zpaq; $K a 'N_??.zpaq' src/sub"), ExitsWith(0));
    EXPECT_THAT(signalled_add(call, when, "'N_??.zpaq'", signal), ExitsWith(1));
    EXPECT_THAT(run("a 'N_??.zpaq' src more"), ExitsWith(0));
    EXPECT_THAT(run("t 'N_??.zpaq'"), ExitsWith(0));
  }
  for (const auto& [call, when] : {std::pair("flock", 1), {"fsync", 1}, {"pwrite64", 1}}) {
    SCOPED_TRACE(call);
    shell("rm -f new.zpaq");
    EXPECT_THAT(signalled_add(call, when, "new.zpaq", "TERM"), ExitsWith(1));
    if (exists("new.zpaq")) {
      EXPECT_THAT(run("t new.zpaq"), ExitsWith(0));
    }
  }
}

// What another process does to the archive while an add writes must not be committed on: a cut after the last write,
// a cut that later writes would bring back to length, or a cut of the part that the new one follows.
TEST_F(Add, CommitsNothingOnAnArchiveCutUnderIt) {
  write_file("more/big", random_content(6 << 20));
  struct Case {
    std::string archive, options, cut;
    const char* call;  // the add stops at its first one
    std::string fault;
  };
  const std::string chunks = " -chunk 1MB -threads 1";
  const Case cases[] = {
      {"a.zpaq", "", "a.zpaq", "fsync", "is not the length that this add wrote"},
      {"a.zpaq", "", "a.zpaq", "sync_file_range", "is not the length that this add wrote"},
      {"'N_??.zpaq'", "", "N_02.zpaq", "fsync", "is not the length that this add wrote"},
      {"'N_??.zpaq'", "", "N_02.zpaq", "sync_file_range", "is not the length that this add wrote"},
      {"'N_??.zpaq'", "", "N_01.zpaq", "sync_file_range", "is not the part that this add followed"},
      // The index tells where the new part goes, but the parts that are on disk must stay as it describes them.
      {"'I_??.zpaq'", " -index I.zpaq", "I_01.zpaq", "sync_file_range", "is not the part that this add followed"},
      // A chunk is synced as soon as it is full, the first one only at the commit. One thread makes one first fsync.
      {"'c_??.zpaq'", chunks, "c_03.zpaq", "fsync", "is not the length that this add wrote"},
      {"'c_??.zpaq'", chunks, "c_01.zpaq", "fsync", "is not the part that this add followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut + " at " + c.call);
    ASSERT_THAT(shell("rm -f *.zpaq; $K a " + c.archive + " src/sub" + c.options + " >/dev/null"), ExitsWith(0));
    const std::string cut = "truncate -s $(($(stat -c %s " + c.cut + ") / 2)) " + c.cut;
    const Outcome outcome = stopped_add(c.call, 1, c.archive + " src more" + c.options, cut);
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr(c.cut + " " + c.fault));
    if (c.fault.starts_with("is not the part")) continue;
    const Outcome test = run("t " + c.archive + " -all");
    EXPECT_THAT(test, ExitsWith(0));
    EXPECT_THAT(test.screen, Not(HasSubstr("Skipping block")));
    EXPECT_THAT(run("a " + c.archive + " src more" + c.options), ExitsWith(0));
  }
}

// The archive changes while the add still scans its files, long after it read the journal: the same bytes in another
// file, or one byte of the last version changed in place.
TEST_F(Add, CommitsNothingBehindAnArchiveChangedWhileItScans) {
  const std::string renewed = "cp $part new.tmp && mv new.tmp $part";
  const std::string changed =
      "byte=$(tail -c 1 $part | od -An -tu1); printf \"\\\\$(printf %o $(((byte + 1) % 256)))\" |"
      " dd of=$part bs=1 seek=$(($(stat -c %s $part) - 1)) conv=notrunc status=none";
  const struct {
    std::string archive, options, part, change, fault;
  } cases[] = {
      {"a.zpaq", "", "a.zpaq", changed, "no longer ends with the version that this add followed"},
      {"k.zpaq", " -key pw", "k.zpaq", changed, "no longer ends with the version that this add followed"},
      {"'N_??.zpaq'", "", "N_01.zpaq", renewed, "is not the part that the journal was read from"},
      {"'I_??.zpaq'", " -index I.zpaq", "I_01.zpaq", renewed, "is not the part that the journal was read from"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + c.options + ": " + c.change);
    ASSERT_THAT(shell("rm -f *.zpaq; $K a " + c.archive + " src/sub" + c.options + " >/dev/null"), ExitsWith(0));
    const Outcome outcome = shell("part=" + c.part + "\n" +
                                  start_stopped("add", "-P src -e trace=openat -e inject=openat:signal=STOP:when=1",
                                                "$K a " + c.archive + " src" + c.options) +
                                  c.change + "; cksum *.zpaq >before; kill -CONT $add; wait $add_tracer");
    EXPECT_THAT(outcome, ExitsWith(2));
    EXPECT_THAT(outcome.screen, HasSubstr(c.part + " " + c.fault));
    EXPECT_EQ(shell("cksum *.zpaq | diff before -").screen, "");
  }
}

// Each add killed mid-way: the next add names every file that it left, and goes on once they are removed.
TEST_F(Add, NamesEveryFileThatAKilledAddLeft) {
  const std::tuple<std::string, std::string, std::string, std::string> layouts[] = {
      {"'c_??.zpaq'", " -chunk 1MB", "c_04.zpaq", "c_0[2-9].zpaq"},
      {"'N_??.zpaq'", "", "N_02.zpaq", "N_02.zpaq"},
      {"'x_??.zpaq'", " -index x_00.zpaq", "x_02.zpaq", "x_02.zpaq"},
  };
  for (const auto& [archive, options, watched, left] : layouts) {
    ASSERT_THAT(run("a " + archive + " src/sub" + options), ExitsWith(0)) << archive;
    ASSERT_THAT(during_add(archive + " s.bin" + options, watched, "kill -9 $add; wait $add", 0), ExitsWith(137));
    const std::string leftovers = shell("ls " + left).screen;
    const Outcome refused = run("a " + archive + " src" + options);
    EXPECT_THAT(refused, ExitsWith(2)) << archive;
    std::istringstream names(leftovers);
    for (std::string name; std::getline(names, name);) EXPECT_THAT(refused.screen, HasSubstr("<<" + name + ">>"));
    EXPECT_THAT(refused.screen, HasSubstr("removing them lets the next add go on")) << archive;
    ASSERT_THAT(shell("rm " + left), ExitsWith(0));
    EXPECT_THAT(run("a " + archive + " src" + options), ExitsWith(0)) << archive;
    EXPECT_THAT(run("t " + archive), ExitsWith(0)) << archive;
  }
}

// Killed at the first write to a file: the part that it was creating, or the index after the part was committed. The
// next add names only what no reader can reach, and following its advice keeps every committed version.
TEST_F(Add, AKilledAddNamesOnlyWhatHoldsNothingCommitted) {
  const std::tuple<std::string, std::string, std::string, size_t> layouts[] = {
      {"'N_??.zpaq'", "", "N_02.zpaq", 2},                    // an empty part
      {"'c_??.zpaq'", " -chunk 1MB", "c_02.zpaq", 2},         // an empty chunk
      {"'x_??.zpaq'", " -index x_00.zpaq", "x_00.zpaq", 3}};  // the index behind the committed part
  for (const auto& [archive, options, killed_at, versions] : layouts) {
    SCOPED_TRACE(archive);
    ASSERT_THAT(run("a " + archive + " src/sub" + options), ExitsWith(0));
    const Outcome killed =
        shell(std::string(kStrace) + "-P $PWD/" + killed_at +
              " -e inject=write,pwrite64,fsync:signal=KILL:when=1 $K a " + archive + " src" + options);
    ASSERT_THAT(killed, ExitsWith(137));
    write_file("more/" + killed_at, archive);
    Outcome next = run("a " + archive + " more" + options);
    for (int refusals = 0; next.status == 2 && refusals < 3; ++refusals) {
      ASSERT_THAT(next.screen, HasSubstr("removing them lets the next add go on"));
      EXPECT_THAT(next.screen, HasSubstr("<<" + killed_at + ">>"));
      ASSERT_THAT(shell("rm " + killed_at), ExitsWith(0));
      next = run("a " + archive + " more" + options);
    }
    EXPECT_THAT(next, ExitsWith(0));
    EXPECT_EQ(versions_of(archive.substr(1, archive.size() - 2)), versions);
    EXPECT_THAT(run("t " + archive + " -all"), ExitsWith(0));
  }
  ASSERT_THAT(shell("$K a 'N_??.zpaq' src/empty -nodelete >/dev/null && mv N_02.zpaq kept"), ExitsWith(0));
  const Outcome hole = run("a 'N_??.zpaq' src");
  EXPECT_THAT(hole, ExitsWith(2));
  EXPECT_THAT(hole.screen, HasSubstr("Later parts follow the missing <<N_02.zpaq>>: put it back"));
}

TEST_F(Add, KeepsTheArchivedCopyOfWhatItCannotRead) {
  ASSERT_THAT(run("a a.zpaq src"), ExitsWith(0));
  const std::vector<std::string> names = live_names("a.zpaq");
  const std::vector<int> big = fragment_sizes("a.zpaq", "src/big");

  const Outcome broken =
      shell(std::string(kStrace) + "-P $PWD/src/big -e inject=read:error=EIO:when=2 $K a a.zpaq src -touch");
  EXPECT_THAT(broken, ExitsWith(2));
  EXPECT_THAT(broken.errors, HasSubstr("Input/output error"));
  EXPECT_THAT(shell_unprivileged("chmod 0 src/sub; $K a a.zpaq src; s=$?; chmod 755 src/sub; exit $s"), ExitsWith(1));
  EXPECT_THAT(shell_unprivileged("chmod 0 src/big; $K a a.zpaq src -force"), ExitsWith(1));
  EXPECT_EQ(live_names("a.zpaq"), names);
  EXPECT_EQ(fragment_sizes("a.zpaq", "src/big"), big);
}

TEST_F(Add, WhatAFailedReadLeftBelongsToNoVersion) {
  ASSERT_THAT(shell("$K a a.zpaq src && $K a 'p?.zpaq' src -index i.zpaq && $K a 'c??.zpaq' src -chunk 1MB"),
              ExitsWith(0));
  write_file("src/big", random_content(2 << 20, 2));  // a size of its own, or it would look unchanged
  write_file("input", random_content(3 << 20, 3));
  ASSERT_THAT(shell("touch -d 2020-01-02 a.zpaq"), ExitsWith(0));
  const std::string state = "cksum *.zpaq; stat -c %y a.zpaq";
  const std::string before = shell(state).screen;
  // The only file that changed, and standard input, fail after their first read.
  const std::pair<const char*, const char*> cases[] = {{"src/big", "a a.zpaq src"},
                                                       {"input", "a a.zpaq input -stdin <input"},
                                                       {"src/big", "a 'p?.zpaq' src -index i.zpaq"},
                                                       {"src/big", "a 'c??.zpaq' src -chunk 1MB"}};
  for (const auto& [failing, arguments] : cases) {
    const Outcome outcome =
        shell(std::string(kStrace) + "-P $PWD/" + failing + " -e inject=read:error=EIO:when=2 $K " + arguments);
    EXPECT_THAT(outcome, ExitsWith(2)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr("0 +added, 0 -removed")) << arguments;
    EXPECT_EQ(shell(state).screen, before) << arguments;
  }
  EXPECT_EQ(versions_of("a.zpaq"), 1u);
  EXPECT_EQ(versions_of("i.zpaq"), 1u);
  EXPECT_THAT(run("t 'c??.zpaq'"), ExitsWith(0));
}

TEST_F(Add, RaisesTheAlarmWhenAFileChangesItsSize) {
  // Its size is given as 0, whatever it holds.
  const Outcome outcome = run_logged("a a.zpaq /proc/version -nochecksum");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.log, HasSubstr("HOUSTON"));
  EXPECT_EQ(index_of("a.zpaq").dt.at("/proc/version").size, std::ssize(read_file("/proc/version")));
}

TEST_F(Add, EncryptedPartsAndChunksAreOneStream) {
  const std::pair<std::string, std::string> layouts[] = {
      {"s.zpaq", "s"}, {"'p?.zpaq'", "p"}, {"'c??.zpaq' -chunk 1MB", "c"}, {"'x?.zpaq' -index i.zpaq", "x"}};
  for (const auto& [archive, letter] : layouts) {
    const std::string name = archive.substr(0, archive.find(' '));
    const std::string options = archive.substr(name.size()) + " -key pw";
    ASSERT_THAT(run("a " + name + " src/big" + options), ExitsWith(0));
    ASSERT_THAT(run("a " + name + " src" + options), ExitsWith(0));
    const Outcome outcome = shell("cat " + letter + "*.zpaq > whole.bin; $K p whole.bin -key pw -verify");
    EXPECT_THAT(outcome, ExitsWith(0)) << archive;
    EXPECT_THAT(outcome.screen, testing::ContainsRegex("SURE +: +3 of")) << archive;
    EXPECT_LT(read_file("whole.bin").size(), 3300000u) << archive;
  }
  EXPECT_TRUE(exists("c04.zpaq"));
  expect_refused("a x2.zpaq src -index i.zpaq -key pw", "the index i.zpaq does not describe this archive");
}

TEST_F(Add, AnEmptyVersionLeavesNoNewFile) {
  ASSERT_THAT(run("a 'p?.zpaq' src"), ExitsWith(0));
  EXPECT_THAT(run("a 'p?.zpaq' src"), ExitsWith(0));
  EXPECT_FALSE(exists("p2.zpaq"));
}

TEST_F(Add, CompanionFilesDescribeTheArchive) {
  const std::string check = R"script(check() {
      [ "$(sed -n 2p $1_crc32.txt | cut -c1-8)" = "$(rhash --printf %C $1.zpaq)" ] || { echo "CRC of $1"; exit 9; }
      [ $1 = i ] || [ "$(cut -c1-32 $1_md5.txt)" = "$(md5sum <$1.zpaq | cut -c1-32)" ] || { echo "MD5 of $1"; exit 9; }
    }
    add() { $K "$@" -fasttxt -checktxt || exit; }
  )script";
  for (const char* script : {
           "add a a.zpaq src/sub; check a; add a a.zpaq src; check a; add a a.zpaq src; check a",
           "add a a.zpaq src/empty -until 1; check a; add append a.zpaq src; check a",
           "add a e.zpaq src/sub -key pw; check e; add a e.zpaq src -key pw; check e",
           "for f in src/sub src; do add a 'p?.zpaq' $f -index i.zpaq -key pw; check i; done; check p1; check p2",
           "mkdir src/two; for n in 1 2; do echo $n >src/two/$n; add a h.zpaq src -home; check h_sub; check h_two; "
           "done",
       }) {
    EXPECT_THAT(shell(check + script), ExitsWith(0)) << script;
  }
  flip_byte("a.zpaq", 200);
  expect_refused("a a.zpaq src -fasttxt", "60879");
  std::filesystem::remove("e_crc32.txt");
  expect_refused("a e.zpaq src -key pw -fasttxt", "60938");
  EXPECT_THAT(run("a z.zpaq src -checktxt nowhere/z.txt"), ExitsWith(2));
  EXPECT_EQ(versions_of("z.zpaq"), 1u);
}

TEST_F(Add, RebuildingTheFasttxtTrimsAndAddsNothing) {
  ASSERT_THAT(run("a a.zpaq src/sub -fasttxt"), ExitsWith(0));
  const std::string committed = read_file("a.zpaq");
  ASSERT_THAT(during_add("a.zpaq s.bin", "a.zpaq", "kill -9 $add; wait $add"), ExitsWith(137));
  expect_refused("a a.zpaq src -fasttxt", "60873");
  EXPECT_THAT(run("a a.zpaq src -fasttxt -space"), ExitsWith(1));
  EXPECT_TRUE(read_file("a.zpaq") == committed);
  EXPECT_THAT(run("a a.zpaq src -fasttxt"), ExitsWith(0));
}

TEST_F(Add, TheCheckAfterAnAddSeesTheNewVersionAndHidesNoFailure) {
  ASSERT_THAT(shell("$K a a.zpaq src/sub && $K a a.zpaq src/empty"), ExitsWith(0));
  EXPECT_THAT(run("a a.zpaq src -until 1 -comment rolled -test -collision"), ExitsWith(0));
  EXPECT_EQ(versions_of("a.zpaq"), 2u);
  EXPECT_THAT(shell_unprivileged("chmod 0 src/big src/empty; $K a a.zpaq src -force -test"), ExitsWith(2));
}

TEST_F(Add, ASecondPassRepairsARealCollision) {
  // The first SHA-1 collision that was published, in 2017.
  const std::string prefix =
      "255044462d312e330a25e2e3cfd30a0a0a312030206f626a0a3c3c2f57696474682032203020522f4865696768742033"
      "203020522f547970652034203020522f537562747970652035203020522f46696c7465722036203020522f436f6c6f72"
      "53706163652037203020522f4c656e6774682038203020522f42697473506572436f6d706f6e656e7420383e3e0a7374"
      "7265616d0affd8fffe00245348412d3120697320646561642121212121852fec092339759c39b1a1c63c4c97e1fffe01";
  const std::string first =
      "7f46dc93a6b67e013b029aaa1db2560b45ca67d688c7f84b8c4c791fe02b3df614f86db1690901c56b45c1530afedfb7"
      "6038e972722fe7ad728f0e4904e046c230570fe9d41398abe12ef5bc942be33542a4802d98b5d70f2a332ec37fac3514"
      "e74ddc0f2cc1a874cd0c78305a21566461309789606bd0bf3f98cda8044629a1";
  const std::string second =
      "7346dc9166b67e118f029ab621b2560ff9ca67cca8c7f85ba84c79030c2b3de218f86db3a90901d5df45c14f26fedfb3"
      "dc38e96ac22fe7bd728f0e45bce046d23c570feb141398bb552ef5a0a82be331fea48037b8b5d71f0e332edf93ac3500"
      "eb4ddc0decc1a864790c782c76215660dd309791d06bd0af3f98cda4bc4629b1";
  for (const auto& [name, hex] : {std::pair{"src/1", prefix + first}, {"src/2", prefix + second}}) {
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    write_file(name, bytes);
  }
  for (const std::string command : {"a", "append"}) {
    const Outcome outcome = run(command + " " + command + ".zpaq src -collision");
    EXPECT_THAT(outcome, ExitsWith(2)) << command;
    EXPECT_THAT(outcome.screen, HasSubstr("SOMETHING WRONG ON src/2")) << command;
    EXPECT_THAT(shell("rm -rf out; $K x " + command + ".zpaq -to out && diff -r src out/src"), ExitsWith(0)) << command;
  }
}

TEST_F(Add, AppendWritesWhatAddDoesWithoutGoingBack) {
  for (const std::string files : {"src/sub", "src", "src/big -touch"}) {
    ASSERT_THAT(run("a a.zpaq " + files + kStamp), ExitsWith(0));
    const Outcome outcome = shell(kStrace + ("-e trace=pwrite64,ftruncate $K append b.zpaq " + files) + kStamp);
    ASSERT_THAT(outcome, ExitsWith(0));
    EXPECT_EQ(read_file("trace"), "");
    EXPECT_TRUE(read_file("a.zpaq") == read_file("b.zpaq")) << files;
  }
  EXPECT_THAT(run("append 'p?.zpaq' src -index i.zpaq"), ExitsWith(0));
  EXPECT_EQ(versions_of("i.zpaq"), 1u);
}

TEST_F(Add, StreamsWithAnyNumberOfThreads) {
  write_file("src/big", random_content((1 << 20) - 4096));
  ASSERT_THAT(shell("$K a 1.zpaq src -method s0 -threads 1 && $K a 4.zpaq src -method s0 -threads 4"), ExitsWith(0));
  EXPECT_TRUE(read_file("1.zpaq") == read_file("4.zpaq"));
  EXPECT_THAT(read_file("1.zpaq"), Not(HasSubstr("jDC\x01")));
  EXPECT_EQ(index_of("1.zpaq").dt.at("src/big").ptr.size(), 2u) << "a full block is followed by an empty one";
}

TEST_F(Add, HomeGoesOnAfterAFailingFolder) {
  write_file("home/a/f", "a");
  write_file("home/team one/f", "b");
  write_file("h_a.zpaq", "7kSt, but no archive");
  const Outcome outcome = run("a h.zpaq home -home");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("00001: 2   ERROR"));
  EXPECT_THAT(outcome.screen, HasSubstr("00002: 0      OK"));
  EXPECT_THAT(live_names("h_team_one.zpaq"), ElementsAre("home/team one/", "home/team one/f"));
}

TEST_F(Add, FreezeAndCopyKeepEveryArchive) {
  ASSERT_THAT(run("a a.zpaq src/sub -copy cold"), ExitsWith(0));
  const std::string first = read_file("a.zpaq");
  ASSERT_THAT(run("a a.zpaq src -freeze cold -maxsize 1000"), ExitsWith(0));
  EXPECT_TRUE(read_file("cold/a.zpaq") == first && read_file("cold/a_00001.zpaq") == first);
  EXPECT_EQ(versions_of("a.zpaq"), 1u);
  EXPECT_THAT(live_names("a.zpaq"), testing::Contains("src/big")) << "-maxsize is no filter here";
  EXPECT_THAT(run("a a.zpaq src -touch -copy src/big"), ExitsWith(2));
  EXPECT_THAT(run("a a.zpaq src -freeze src/big -maxsize 1000"), ExitsWith(2));
  EXPECT_EQ(versions_of("a.zpaq"), 3u) << "an archive that cannot be moved stays in use";
}

TEST_F(Add, SaysThatNoSelfExtractingArchiveIsMade) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a a.zpaq src -sfx", {"66051: INFO -sfx selected => activating sfx a.exe", "75371"}},
      {"a b.zpaq src -sfx -verbose", {"66051: INFO -sfx selected => activating sfx b.exe", "75371"}},
      {"a c.zpaq src -sfx c.exe", {"75371"}},
      {"a old.zpaq src -sfx", {"66045: WARNING, EXE file already exists, skipping sfx old.exe"}},
  };
  write_file("old.exe", "");
  for (const auto& [arguments, messages] : cases) {
    const Outcome outcome = run_logged(arguments);
    EXPECT_THAT(outcome, ExitsWith(0)) << arguments;
    for (const std::string& message : messages) EXPECT_THAT(outcome.log, HasSubstr(message)) << arguments;
  }
  EXPECT_THAT(run_logged("a a.zpaq src").log, Not(HasSubstr("sfx")));
}

}  // namespace
