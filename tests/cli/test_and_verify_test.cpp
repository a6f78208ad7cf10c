/*
 * Checks what the program reports about archives and files that are damaged, incomplete or
 * different from what was stored. The tests make an archive, with the program itself or block by
 * block with JournalBuilder, then flip, cut or empty parts of it or change the files on disk, and
 * compare the status and the screen of later commands. Failures end with 1 or with 2, and which of
 * them it is belongs to the expected behavior, so the cases spell it out.
 */
#include "archive/c_block.h"
#include "engine/block_format.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "hash/registry.h"
#include "support/journal_builder.h"
#include "support/sandbox.h"

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

class TestAndVerify : public Sandbox {
 protected:
  // Sound blocks, but a record whose fragments are in the wrong order.
  static void craft_scrambled_file() {
    // The checks are taken over "ab", but the record lists the fragment "b" before "a", so the
    // file decompresses to "ba". This gives the two CRC-32 values that the tests look for:
    // 9E83486D for "ab" and 2CA74A14 for "ba". It takes the check of the whole file to notice.
    EntryHasher hasher(kHashXxh64B);
    hasher.update_entry_hashes("ab", 2);
    const EntryHashes hashes = hasher.finish();
    const FileChecks checks{hashes.hash, hashes.crc32};
    JournalBuilder journal;
    journal.record("scrambled", {journal.fragment("b"), journal.fragment("a")}, JournalBuilder::kFileAttr, &checks);
    // The second file is sound: a paranoid run must remove it and leave the scrambled one.
    write_file("A.zpaq", journal.file("good", "1").commit().bytes());
  }
};

TEST_F(TestAndVerify, DamageAnywhereIsNeverOk) {
  write_file("d/f", random_content(1000000));
  ASSERT_THAT(run("a A.zpaq d -method 0"), ExitsWith(0));
  const Outcome sound = run("t A.zpaq -verify -collision");
  EXPECT_THAT(sound, ExitsWith(0));
  EXPECT_THAT(sound.screen,
              AllOf(HasSubstr("GOOD            : 00000001 of 00000001"), HasSubstr("VERDICT         : OK")));

  EXPECT_THAT(run("t A.zpaq d"), ExitsWith(0));

  const std::string archive = read_file("A.zpaq");
  // Offset 0 stands for a cut instead of a flip: the archive keeps its first 500000 bytes, half of
  // what d/f alone has. The flip at 1000 hits stored data, so v and l, which read the index, still
  // end with 0. After the other two kinds of damage they end with 1.
  for (const int64_t offset : {1000, -5, 0}) {
    write_file("A.zpaq", offset == 0 ? archive.substr(0, 500000) : archive);
    if (offset != 0) flip_byte("A.zpaq", offset);
    const Outcome outcome = run("t A.zpaq");
    EXPECT_THAT(outcome, ExitsWith(1));
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr("WITH ERRORS"), Not(HasSubstr("VERDICT"))));
    for (const char* reads_index : {"v A.zpaq", "l A.zpaq"})
      EXPECT_THAT(run(reads_index), ExitsWith(offset == 1000 ? 0 : 1));
  }
  for (const char* command : {"t none", "v none", "x none", "w none -test"}) EXPECT_THAT(run(command), ExitsWith(2));
}

// Only the last part may be empty: a writer that was stopped at once leaves it so. What an earlier one held is lost.
TEST_F(TestAndVerify, AnEmptiedPartBeforeTheLastIsDamage) {
  ASSERT_THAT(
      shell("mkdir d; for v in 1 2 3 4; do echo $v >d/$v; $K a 'a_?.zpaq' d >/dev/null || exit; done; mkdir saved; "
            "cp *.zpaq saved/"),
      ExitsWith(0));
  for (const std::string_view command : {"i", "l", "t -all", "x -to o/", "dump"}) {
    SCOPED_TRACE(command);
    // The archive's name has to stand between the command and its options, so the string is split
    // at the first space: "t -all" becomes "t" and " -all". Without a space find() returns npos,
    // so all of "dump" is the word and the rest is empty.
    const std::string word(command.substr(0, command.find(' ')));
    const std::string rest(command.substr(word.size()));
    // Each command starts from the saved parts, and without the folder that an extraction left, so
    // that no case influences the next.
    ASSERT_THAT(shell("rm -rf o; cp saved/* .; : >a_3.zpaq"), ExitsWith(0));
    const Outcome emptied = shell("$K " + word + " 'a_?.zpaq'" + rest);
    EXPECT_THAT(emptied, ExitsWith(1));
    EXPECT_THAT(emptied.screen, HasSubstr("a_3.zpaq is empty, but a later part follows: what it held is lost"));
    ASSERT_THAT(shell("rm -rf o; cp saved/* .; : >a_4.zpaq"), ExitsWith(0));
    EXPECT_THAT(shell("$K " + word + " 'a_?.zpaq'" + rest), ExitsWith(0));
  }
}

// Each add of a multipart archive writes a part of its own, so an emptied part stands for a version, which keeps its
// number; so do the versions after it. With -chunk a version spans parts: here each takes two.
TEST_F(TestAndVerify, AVersionLostWithItsPartKeepsItsNumber) {
  const struct {
    const char* options;
    const char* damage;
    std::vector<int> lost_versions;
    std::vector<std::string> reports;
    // Equal to lost_versions unless a case says otherwise. Members are initialized in the order of
    // their declaration, so this one must stay behind lost_versions. Two cases differ: version 4
    // without its c block is damaged but still gives its file back, and with a key versions 4 and
    // 5 cannot be restored but are not listed either.
    std::vector<int> damaged_versions = lost_versions;
  } cases[] = {
      {"", ": >a_03.zpaq", {3}, {"Version 3 was in a_03.zpaq, which is empty"}},
      {"", ": >a_01.zpaq", {1}, {"Version 1 was in a_01.zpaq, which is empty"}},
      {"",
       ": >a_02.zpaq; : >a_03.zpaq",
       {2, 3},
       {"Version 2 was in a_02.zpaq, which is empty", "Version 3 was in a_03.zpaq, which is empty"}},
      {"", ": >a_04.zpaq", {4}, {"Version 4 was in a_04.zpaq, which is empty"}},
      {"-index i.zpaq", ": >a_03.zpaq", {3}, {"Version 3 was in a_03.zpaq, which is empty"}},
      {"-chunk 70000", ": >a_05.zpaq; : >a_06.zpaq", {3}, {"Version 3 was in a_05.zpaq, which is empty"}},
      // What is left of the part is less than its c block.
      {"", "truncate -s 50 a_03.zpaq", {3}, {"Version 3 was in a_03.zpaq, which is damaged"}},
      // The c block of the part behind it is damaged too, not the version before.
      {"",
       ": >a_03.zpaq; printf x | dd of=a_04.zpaq bs=1 seek=40 conv=notrunc",
       {3},
       {"Version 3 was in a_03.zpaq, which is empty", "Version 4 has lost its c block"},
       {3, 4}},
      // The damage of the version before it stays its own.
      {"",
       ": >a_03.zpaq; flip_byte a_02.zpaq -5",
       {2, 3},
       {"Version 2 is damaged", "Version 3 was in a_03.zpaq, which is empty"}},
      // The parts behind it cannot be decrypted, as the key stream depends on the offset.
      {"-key pw", ": >a_03.zpaq", {3, 4, 5}, {"Version 3 was in a_03.zpaq, which is empty"}, {3}},
  };
  for (const auto& [options, damage, lost_versions, reports, damaged_versions] : cases) {
    SCOPED_TRACE(options + std::string(" ") + damage);
    const std::string key = std::string(options).starts_with("-key") ? " -key pw" : "";
    // Builds the archive anew for each case by five adds, each with one more random file that is
    // named after its version, d/1 to d/5. The damage comes last, in the same shell.
    ASSERT_THAT(
        shell(std::string("rm -rf d *.zpaq; mkdir d; for v in 1 2 3 4 5; do head -c 200000 /dev/urandom >d/$v || "
                          "exit; $K a 'a_??.zpaq' d ") +
              options + " >/dev/null || exit; done; " + damage),
        ExitsWith(0));

    const Outcome versions = run("i 'a_??.zpaq'" + key);
    EXPECT_THAT(versions, ExitsWith(1));
    const int last = key.empty() ? 5 : 3;
    EXPECT_THAT(versions.screen, HasSubstr(format_text("%d versions", last)));
    for (int version = 1; version <= last; ++version) {
      const bool is_damaged = std::ranges::count(damaged_versions, version) == 1;
      const std::string row = "V0000000" + std::to_string(version);
      const size_t at = versions.screen.find(row);
      ASSERT_NE(at, std::string::npos) << version;
      const std::string line = versions.screen.substr(at, versions.screen.find('\n', at) - at);
      EXPECT_EQ(line.ends_with(" damaged"), is_damaged) << line;
    }
    for (const std::string& report : reports) EXPECT_THAT(versions.screen, HasSubstr(report));
    // The names of the restored files show which versions came back. With versions 2 and 3 lost
    // and until at 4, expected is "1 4 ", including the blank that tr makes of the last line
    // break.
    for (int until = 1; until <= 5; ++until) {
      std::string expected;
      for (int version = 1; version <= until; ++version) {
        if (std::ranges::count(lost_versions, version) == 0) expected += std::to_string(version) + " ";
      }
      // The program's status is kept in s before ls and tr run, as the shell would otherwise end
      // with the status of that pipeline.
      const Outcome restored = shell("rm -rf o; $K x 'a_??.zpaq' -to o -until " + std::to_string(until) + key +
                                     " >/dev/null; s=$?; ls o/d | tr '\\n' ' '; exit $s");
      // Only an empty part is known to be damage before the reader gets there.
      if (until >= lost_versions.front() || std::string(damage).starts_with(": >")) {
        // front() is the lowest lost version as long as a case lists them in ascending order. For
        // the part cut to 50 bytes the status is checked from until 3 on; for the cases that begin
        // by emptying a part, from 1 on.
        EXPECT_THAT(restored, ExitsWith(1)) << until;
      }
      EXPECT_EQ(restored.screen, expected) << until;
    }
  }
}

TEST_F(TestAndVerify, AVersionCutBehindItsFragmentTablesHasLostItsFiles) {
  write_file("d/a", "1");
  ASSERT_THAT(run("a A.zpaq d"), ExitsWith(0));
  write_file("d/b", "2");
  ASSERT_THAT(run("a A.zpaq d"), ExitsWith(0));
  const std::string sound = read_file("A.zpaq");
  // The last locator tag begins the last block of version 2. Cutting there takes that block away
  // and leaves version 1 untouched, which is why d/a can still be restored.
  write_file("A.zpaq", sound.substr(0, sound.rfind(engine::block_format::kLocatorTag)));
  for (const char* command : {"t A.zpaq", "x A.zpaq -to o/", "l A.zpaq"}) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(1)) << command;
    EXPECT_THAT(outcome.screen, HasSubstr("Version 2 has lost its file records")) << command;
  }
  EXPECT_EQ(read_file("o/d/a"), "1");
}

// The sanitizers reserve more address space than such a limit leaves, but they can refuse the large allocations. They
// warn of each refusal, so their reports go to standard error; a real one still changes the status.
std::string with_little_memory(const std::string& command) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The leading colon appends to options that are set already. The limit of 512 MB lies below the
  // smaller of the two table sizes in the test, 1 GiB, so both requests are refused.
  return "export {ASAN,TSAN}_OPTIONS+=:allocator_may_return_null=1:max_allocation_size_mb=512:log_path=stderr; $K " +
         command;
#else
  // The shell counts this limit in KiB. 1000000 is a little less than the 1048576 KiB of the
  // smaller table, so both tables fail while the program still has room to start and report.
  return "ulimit -v 1000000; $K " + command;
#endif
}

TEST_F(TestAndVerify, ALackOfMemoryNamesWhatItStopped) {
  write_file("d/f", "hello\n");
  ASSERT_THAT(run("a A.zpaq d -method 0"), ExitsWith(0));
  // Behind the tag, "zPQ", level, type and the model's length: the size of the hash table, which no checksum covers.
  constexpr size_t kHashTableBits = 20;
  const std::string sound = read_file("A.zpaq");
  // The archive begins with a c block, so the first data block lies right behind it, at
  // kCBlockSize. The last tag marks an index block. The streamed block below has nothing in front
  // of it and starts at 0.
  const size_t data_block = kCBlockSize, index_block = sound.rfind(engine::block_format::kLocatorTag);
  std::string greedy_data = sound, greedy_index = sound;
  std::string greedy_stream = JournalBuilder().streamed_block("s", "streamed").bytes();
  greedy_data.at(data_block + kHashTableBits) = 32;    // 16 GiB
  greedy_index.at(index_block + kHashTableBits) = 28;  // 1 GiB, which an index block may still have
  greedy_stream.at(kHashTableBits) = 32;
  write_file("D.zpaq", greedy_data);
  write_file("I.zpaq", greedy_index);
  write_file("S.zpaq", greedy_stream);

  const std::string killed = "Job 1 killed: Out of memory decoding [1..1] at " + std::to_string(data_block);
  const std::string stopped = "kelvarium error: Out of memory reading the block at " + std::to_string(index_block);
  const struct {
    const char* command;
    int status;
    std::string report;
  } cases[] = {{"t D.zpaq", 2, killed},  {"x D.zpaq -to o/", 2, killed},
               {"t I.zpaq", 2, stopped}, {"x I.zpaq -to o/", 2, stopped},
               {"l I.zpaq", 2, stopped}, {"x S.zpaq -to o/", 1, "Skipping block: Out of memory decoding [1..1] at 0"}};
  // An archive whose block cannot be decoded for lack of memory ends the run with 2, while a
  // streamed block is skipped and leaves 1. A "std::" on the screen would mean that the bare name
  // of an exception, such as std::bad_alloc, had reached the user.
  for (const auto& [command, status, report] : cases) {
    const Outcome outcome = shell(with_little_memory(command));
    EXPECT_THAT(outcome, ExitsWith(status)) << command;
    EXPECT_THAT(outcome.screen, AllOf(HasSubstr(report), Not(HasSubstr("std::")))) << command;
  }
}

TEST_F(TestAndVerify, StoredChecksCatchWrongFragments) {
  craft_scrambled_file();
  const Outcome outcome = run("t A.zpaq");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, HasSubstr("STORED CRC-32 9E83486D != DECOMPRESSED 2CA74A14 (ck 00000001) scrambled"));
  const Outcome chunked = run("w A.zpaq -test -ramdisk -checksum");
  EXPECT_THAT(chunked, ExitsWith(1));
  EXPECT_THAT(chunked.screen, HasSubstr("STORED CRC-32 9E83486D != DECOMPRESSED 2CA74A14 (ck 00000001) scrambled\n"));
  for (const char* command : {"x A.zpaq -to x/", "x A.zpaq -to r/ -ramdisk", "x A.zpaq scrambled -stdout"}) {
    const Outcome restored = run(command);
    EXPECT_THAT(restored, ExitsWith(1)) << command;
    EXPECT_THAT(restored.screen + restored.errors, HasSubstr("STORED CRC-32 9E83486D != DECOMPRESSED 2CA74A14"))
        << command;
  }
  // The file that differs is all that stays.
  for (const char* command : {"t A.zpaq -paranoid -to o/", "w A.zpaq -verify -paranoid -threads 2 -to o/"}) {
    // "ba" is the scrambled file alone; the "1" of the sound file would show if that had stayed
    // too. Removing o lets the second command start afresh.
    EXPECT_THAT(run(command), ExitsWith(1));
    EXPECT_EQ(shell("find o -type f -exec cat {} +; rm -r o").screen, "ba");
  }
}

TEST_F(TestAndVerify, WithoutStoredChecksTheVerdictIsUnknown) {
  write_file("d/f", "1");
  ASSERT_THAT(run("a A.zpaq d -nochecksum"), ExitsWith(0));
  // What could not be checked is not all OK.
  const Outcome outcome = run("t A.zpaq");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, AllOf(HasSubstr("UNKNOWN  (Cannot say anything)"), Not(HasSubstr("(all OK)"))));
  EXPECT_THAT(run("v A.zpaq"), ExitsWith(1));
}

TEST_F(TestAndVerify, EveryStorableHashVerifiesAndNoticesAChange) {
  for (const HashTypeEntry& type : hash_registry) {
    if (!type.iszpaq || type.number == kHashNone) continue;
    write_file(std::string(type.name) + "/f", random_content(3000, static_cast<uint64_t>(type.number)));
    ASSERT_THAT(run(std::string("a A.zpaq ") + type.name + " " + type.switch_name), ExitsWith(0));
  }
  for (const char* command : {"v A.zpaq", "v A.zpaq -ssd", "t A.zpaq", "w A.zpaq -test -ramdisk -checksum"}) {
    EXPECT_THAT(run(command), ExitsWith(0));
  }
  ASSERT_THAT(shell("rm MD5/f"), ExitsWith(0));
  EXPECT_THAT(run("v A.zpaq"), ExitsWith(1));
  // conv=notrunc overwrites the first seven bytes and keeps the rest, so each file has its old
  // size and its content alone gives the change away. MD5/f is gone by now, so the pattern passes
  // over it.
  ASSERT_THAT(shell("for f in */f; do printf changed | dd of=$f conv=notrunc; done"), ExitsWith(0));
  EXPECT_THAT(run("v A.zpaq -ssd"), ExitsWith(2));
  EXPECT_EQ(shell("$K v A.zpaq | grep -c '^FAIL'").screen, "18\n");
}

// A file that is not as stored is named by every check of the files on disk, not only counted.
TEST_F(TestAndVerify, VerifyNamesTheFilesThatDifferOrAreMissing) {
  // TWO is as long as two, so a comparison of sizes would miss the change.
  ASSERT_THAT(shell("mkdir s; echo one >s/a; echo two >s/b; echo three >s/c; $K a A.zpaq s && echo TWO >s/b && rm s/c"),
              ExitsWith(0));
  for (const auto& [command, status] : {std::pair{"v A.zpaq", 2}, {"v A.zpaq -ssd", 2}, {"t A.zpaq -verify", 1}}) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(status)) << command;
    EXPECT_THAT(outcome.screen, AllOf(testing::ContainsRegex("ERROR on XXHASH64B: .* IN FILE s/b\n"),
                                      HasSubstr("FILE NOT FOUND on XXHASH64B: FILE s/c\n")))
        << command;
  }
}

TEST_F(TestAndVerify, ParanoidRunsLeaveNothingAndDestroyNothing) {
  write_file("d/a.doc", random_content(50000));
  write_file("d/b.doc", random_content(40000, 2));
  write_file("d/empty", "");
  ASSERT_THAT(run("a A.zpaq d -fast"), ExitsWith(0));
  for (const char* command :
       {"t A.zpaq -paranoid -to o/", "w A.zpaq '*.doc' -verify -paranoid -frugal -threads 2 -to o"}) {
    EXPECT_THAT(run(command), ExitsWith(0));
    EXPECT_EQ(shell("echo * d/*").screen, "A.zpaq d d/a.doc d/b.doc d/empty\n");
  }

  // rmdir succeeds only if the folder is still there and empty, so this shows that a run in the
  // current folder leaves alone an empty folder that it did not make.
  EXPECT_THAT(shell("mkdir vacant && $K e A.zpaq -paranoid && rmdir vacant"), ExitsWith(0));

  write_file("keep/my.bin", "mine");
  ASSERT_THAT(shell("ln -s keep link"), ExitsWith(0));
  // A target that already holds a file is refused, named directly or through a link, with
  // -paranoid or without. The word on standard input further below lets the run go on, and even
  // then my.bin must survive.
  for (const char* target : {"keep/", "link"}) {
    EXPECT_THAT(run(std::string("t A.zpaq -paranoid -only '*.doc' -to ") + target), ExitsWith(1));
    EXPECT_THAT(run(std::string("w A.zpaq -only '*.doc' -to ") + target), ExitsWith(1));
  }
  EXPECT_THAT(shell("echo withoutmercy | $K t A.zpaq -paranoid -to keep/"), ExitsWith(0));
  EXPECT_EQ(shell("echo keep/*; cat keep/*").screen, "keep/my.bin\nmine");
}

TEST_F(TestAndVerify, AParanoidChunkedRunRemovesNothingThroughALinkAtItsChunkFolder) {
  write_file("d/a.doc", random_content(50000));
  ASSERT_THAT(run("a A.zpaq d -fast"), ExitsWith(0));
  // The link stands at the name of the chunk folder and leads to nested empty folders, which a
  // clean-up could remove without losing a byte. All of them must still be there afterwards.
  ASSERT_THAT(shell("mkdir -p victim/00000000/e/f o && ln -s ../victim o/ztamlo"), ExitsWith(0));
  EXPECT_NE(run("w A.zpaq -verify -paranoid -threads 2 -to o/").status, 0);
  EXPECT_EQ(shell("find victim | sort").screen, "victim\nvictim/00000000\nvictim/00000000/e\nvictim/00000000/e/f\n");
}

TEST_F(TestAndVerify, ChunksMustHoldTheLargestFile) {
  write_file("A.zpaq", JournalBuilder().file("f", random_content(1000)).commit().bytes());
  // The file of 1000 bytes is larger than a chunk of 500, which is refused unless -space is given.
  EXPECT_THAT(run("w A.zpaq -to o/ -maxsize 500"), ExitsWith(1));
  EXPECT_THAT(run("w A.zpaq -to o/ -maxsize 500 -space"), ExitsWith(0));
  EXPECT_THAT(run("w A.zpaq -to p/"), ExitsWith(0));
  EXPECT_EQ(read_file("o/f"), random_content(1000));
  EXPECT_THAT(run("w A.zpaq nothing -to q/"), ExitsWith(1));  // a name that the archive lacks
  EXPECT_FALSE(exists("q/f"));
}

TEST_F(TestAndVerify, APatternTestsEveryArchiveAndReturnsTheWorst) {
  craft_scrambled_file();
  ASSERT_THAT(shell("cp A.zpaq AA.zpaq"), ExitsWith(0));
  write_file("B.zpaq", JournalBuilder().file("f", "1").commit().bytes());
  // The quotes leave the pattern to the program instead of the shell. B.zpaq is the last of the
  // three and sound, so a status of 1 shows that a later success does not cover an earlier
  // failure.
  const Outcome outcome = run("t '*.zpaq'");
  EXPECT_THAT(outcome, ExitsWith(1));
  EXPECT_THAT(outcome.screen, HasSubstr("Status 00000003/00000003: 0 OK on <<B.zpaq>>"));
  EXPECT_THAT(run("t 'C*.zpaq'"), ExitsWith(1));

  // Junk that looks encrypted, and asks for a password, stops only its own test.
  write_file("0.zpaq", random_content(1000));
  const Outcome with_junk = run("t '*.zpaq'");
  EXPECT_THAT(with_junk, ExitsWith(2));
  EXPECT_THAT(with_junk.screen, AllOf(HasSubstr("Status 00000001/00000004: 2 ERROR on <<0.zpaq>>"),
                                      HasSubstr("Status 00000004/00000004: 0 OK on <<B.zpaq>>")));
}

}  // namespace
