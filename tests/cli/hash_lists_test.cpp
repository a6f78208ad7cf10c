// sum, d, hash and versum.

#include <algorithm>

#include "support/sandbox.h"

namespace {

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kMd5OfSame = "51037A4A37730F52C8732586D3AAA316";

// t holds two equal files, an empty one and 1 MiB of random bytes whose name has a comma, a blank
// and a percent sign, which list rows, shells and format strings treat specially. Tests count on
// these four files, so another one here would shift their totals.
class HashLists : public Sandbox {
 protected:
  HashLists() {
    write_file("t/a", "same");
    write_file("t/b", "same");
    write_file("t/empty", "");
    write_file("t/sub/big, 100%s", random_content(1 << 20));
  }

  // Names alone, in byte order and each ended by a semicolon: changed content does not show here,
  // and links and folders are left out.
  std::string tree() const { return shell("find t -type f | LC_ALL=C sort | tr '\\n' ';'").screen; }

  // What other tools make of the files below a folder: the SHA-256 of their sorted digests.
  std::string digest_of_digests(const std::string& folder) const {
    // Sorting the digests makes the result independent of names and order, while equal files still
    // count once each. The newlines go before the second sha256sum, so that it hashes nothing but
    // the upper-case hex digits.
    return shell("find " + folder +
                 " -type f -exec sha256sum {} + | cut -c1-64 | tr a-f A-F | LC_ALL=C sort |"
                 "tr -d '\\n' | sha256sum | cut -c1-64 | tr a-f A-F | tr -d '\\n'")
        .screen;
  }
};

TEST_F(HashLists, SumListsByDigestAndMarksDuplicates) {
  const std::string row = std::string("|MD5: ") + kMd5OfSame + " [                  4] ";
  for (const std::string threads : {"", " -ssd -threads 3"}) {
    // The first file of a pair gets blanks and the second ===. With -nosort that column is absent,
    // so the name follows the size at once.
    EXPECT_THAT(run("sum t -md5" + threads).screen, HasSubstr(row + "    |t/a\n" + row + "=== |t/b\n"));
    EXPECT_THAT(run("sum t -md5 -vesko -find t/ -replace u/" + threads).screen,
                HasSubstr("a316 u/a\n51037a4a37730f52c8732586d3aaa316 === u/b\n"));
    EXPECT_THAT(run("sum t -md5 -nosort" + threads).screen, HasSubstr(row + "|t/b\n"));
  }
  EXPECT_THAT(run("sum t -minsize 5").screen, AllOf(HasSubstr("|t/sub/big"), Not(HasSubstr("|t/a"))));
  EXPECT_THAT(run("sum t -verify").screen, AllOf(HasSubstr("|t/a"), Not(HasSubstr("|t/sub/big"))));
  EXPECT_THAT(run("sum t -orderby size -desc").screen, ContainsRegex("\\|t/sub/big.*\\|t/a.*\\|t/empty"));
}

// Empty disk images of different sizes have the same samples, but they are not the same.
TEST_F(HashLists, ASampledDigestNeverMakesFilesOfDifferentSizesDuplicates) {
  shell("mkdir sp; truncate -s 64M sp/small; truncate -s 1280M sp/large; truncate -s 64M sp/small2");
  // The mark belongs to small2, which shares both size and samples with small, while large shares
  // just the samples. The pattern also asks for this order of rows, with small2 directly below
  // small.
  EXPECT_THAT(run("sum sp -quick").screen, ContainsRegex("\\[ +67.108.864\\]     \\|sp/small\n[^\n]*"
                                                         "\\[ +67.108.864\\] === \\|sp/small2\n[^\n]*"
                                                         "\\[ +1.342.177.280\\]     \\|sp/large\n"));
  EXPECT_THAT(run("sum sp -quick -kill").screen,
              AllOf(HasSubstr("=== \"sp/small2\""), Not(HasSubstr("=== \"sp/large\""))));
  EXPECT_THAT(run("sum sp -quick -kill -summary").screen, ContainsRegex("Duplicated files +1\n"));
}

TEST_F(HashLists, AFolderNamedWithSlashesIsThatFolder) {
  const std::pair<const char*, const char*> cases[] = {{"sum t// -md5", "|t/a\n"},
                                                       {"hash t// -stdout", " t/a\n"},
                                                       {"d t//", "Duplicated files                            1\n"},
                                                       {"a a.zpaq t// && $K l a.zpaq", " t/a\n"}};
  for (const auto& [arguments, found] : cases) {
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(0)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr(found)) << arguments;
  }
}

TEST_F(HashLists, ALinkNamedAsAnArgumentIsNamedAndNotFollowed) {
  // A link to a file, one to a folder and one to nothing: all three get the same message, even the
  // last, whose target does not exist.
  shell("ln -s t/a latest.zpaq; ln -s t linked; ln -s none dangling");
  for (const std::string command : {"sum latest.zpaq", "hash latest.zpaq", "sum linked", "hash dangling -stdout"}) {
    const Outcome outcome = run(command);
    EXPECT_THAT(outcome, ExitsWith(1)) << command;
    EXPECT_THAT(outcome.errors, ContainsRegex("(latest.zpaq|linked|dangling): symbolic link not followed")) << command;
  }
}

TEST_F(HashLists, TheGlobalDigestDependsOnContentAlone) {
  const std::string expected = "GLOBAL SHA256: " + digest_of_digests("t") + "\n";
  for (const std::string options : {"", "-nosort", "-orderby size -ssd"}) {
    EXPECT_THAT(run("sum t -sha256 -summary " + options).screen, HasSubstr(expected)) << options;
  }
}

// Swapped contents or a renamed file keep the digest of contents, but not the one of names and contents.
TEST_F(HashLists, TheDigestOfNamesAndContentsTellsTreesApart) {
  // After this, t has same in a and other in b, swapped has them the other way round, and renamed
  // is t with b called c. renamed must be copied after the write to t/b, or its contents would
  // differ from those of t.
  shell("cp -a t swapped; echo other >swapped/a; echo other >t/b; cp -a t renamed; mv renamed/b renamed/c");
  for (const std::string heading : {"GLOBAL SHA256", "GLOBAL_MAGIC_XXH3"}) {
    const std::string options = heading == "GLOBAL SHA256" ? " -xxh3 -summary" : " -xxh3 -checksum";
    const auto line_of = [&](const std::string& folder, const std::string& kind) {
      const std::string screen = run("sum " + folder + options).screen;
      // The colon and blank keep the plain heading from matching the row of names and contents,
      // which begins with the same words. A missing row yields an empty string.
      const size_t start = screen.find("\n" + kind + ": ");
      return start == std::string::npos ? "" : screen.substr(start, screen.find('\n', start + 1) - start);
    };
    const std::string named = heading + " OF NAMES AND CONTENTS";
    for (const char* other : {"swapped", "renamed"}) {
      EXPECT_EQ(line_of("t", heading), line_of(other, heading)) << other << options;
      EXPECT_NE(line_of("t", named), line_of(other, named)) << other << options;
    }
    // An empty result would mean that the row was not printed at all, so its presence is checked
    // apart from the comparisons.
    ASSERT_THAT(line_of("t", named), HasSubstr("CONTENTS: ")) << options;
    // -checksum takes a folder typed without its slash for a sub-folder of itself, as its users' lists have it.
    if (heading == "GLOBAL SHA256") {
      EXPECT_EQ(line_of("t", named), line_of("t/", named));
    }
  }
}

TEST_F(HashLists, ChecksumGivesADigestForEachSubfolder) {
  write_file("t/sub/deep/more", "more");
  // The row for the whole tree ends in a lone slash. It is expected for t but not for t/.
  const std::string whole_tree = "MAGIC_SHA-256: " + digest_of_digests("t") + " /\n";
  const Outcome outcome = run("sum t/ -sha256 -checksum");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("MAGIC_SHA-256: " + digest_of_digests("t/sub") + " sub/\n"));
  EXPECT_THAT(outcome.screen, ContainsRegex("GLOBAL_MAGIC_SHA-256: ([0-9A-F]{2}:){32}\n"));
  EXPECT_THAT(outcome.screen, Not(HasSubstr(whole_tree)));
  EXPECT_THAT(run("sum t -sha256 -checksum").screen, HasSubstr(whole_tree));
}

TEST_F(HashLists, HashWritesWhatOtherToolsWrite) {
  // sha1sum puts two blanks before the name and hash one, hence the sed, which changes the first
  // pair in a row. The NUL separators carry names with blanks through xargs whole.
  const std::string expected =
      shell("find t -type f -print0 | LC_ALL=C sort -z | xargs -0 sha1sum | sed 's/  / /'").screen;
  EXPECT_EQ(run("hash t -stdout -ssd -threads 2").screen, expected);
  EXPECT_EQ(run("hash t -stdout").screen, expected);
  EXPECT_THAT(run("hash t/empty -crc32 -stdout").screen, "00000000 t/empty\n");
}

TEST_F(HashLists, OnlyConfirmedTrueDuplicatesAreRemoved) {
  // This file has the size of the large one and differs from it in a single byte. Both must
  // outlive the removal with -quick below, so equal samples are not enough to delete a file.
  write_file("t/sub/twin", read_file("t/sub/big, 100%s"));
  flip_byte("t/sub/twin", 100000);  // where QUICK does not look
  const std::string before = tree();
  // None of these three commands may remove anything: the first two lack -force, and the third
  // gets an answer other than iamsure.
  EXPECT_THAT(run("d t/"), ExitsWith(0));
  EXPECT_THAT(run("sum t -kill").screen, HasSubstr("=== \"t/b\"\n"));
  EXPECT_THAT(shell("echo no | $K d t/ -force"), ExitsWith(1));
  EXPECT_EQ(tree(), before);

  const std::string after = "t/a;t/empty;t/sub/big, 100%s;t/sub/twin;";
  EXPECT_THAT(shell("echo iamsure | $K d t/ -force -quick"), ExitsWith(0));
  EXPECT_EQ(tree(), after);
  // here points to the folder it lies in, so t, ./t and here/t are three paths to the same files.
  // Taking them for copies would delete the single one there is.
  EXPECT_THAT(shell("ln -s . here; echo iamsure | $K sum t ./t here/t -kill -force"), ExitsWith(0));
  EXPECT_EQ(tree(), after);
  // A hard link is no second copy.
  EXPECT_THAT(shell("ln t/a t/link; echo iamsure | $K sum t ./t -kill -force"), ExitsWith(0));
  EXPECT_EQ(tree(), "t/a;t/empty;t/link;t/sub/big, 100%s;t/sub/twin;");
}

TEST_F(HashLists, RenameNeverReplacesAFile) {
  // Equal contents give both files the same new name. The first takes it, and the second keeps its
  // own because that name is now in use.
  const Outcome outcome = run("sum t/a t/b -md5 -rename -force");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("Renamed     files  1\nNOT renamed files  1\n"));
  EXPECT_EQ(tree(), std::string("t/") + kMd5OfSame + ";t/b;t/empty;t/sub/big, 100%s;");
}

// Renaming one link to a file changes the file's change time, not its content.
TEST_F(HashLists, RenamesEveryLinkToAFile) {
  // The links lie in different folders, so the new name is free in each and both can be renamed.
  shell("mkdir t/other && ln t/a t/other/a");
  const Outcome outcome = run("sum t/a t/other -md5 -rename -force");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("Renamed     files  2\nNOT renamed files  0\n"));
  EXPECT_TRUE(exists(std::string("t/") + kMd5OfSame) && exists(std::string("t/other/") + kMd5OfSame));
}

TEST_F(HashLists, WhatCouldNotBeReadOrChangedIsAnError) {
  for (const std::string command : {"echo iamsure | $K d t/ -force", "$K sum t -rename -force"}) {
    // Removing or renaming a file needs write permission on its folder, not on the file, so mode
    // 555 blocks both while the contents stay readable.
    EXPECT_THAT(shell_unprivileged("chmod 555 t t/sub; " + command), ExitsWith(2)) << command;
  }
  for (const std::string command :
       {"sum t", "sum t -nosort", "sum t/ -checksum", "hash t -ssd", "d t/ -force -wyhash"}) {
    // The folders are writable again, so what fails here is the reading of a and b. -ignore turns
    // that into success, yet all files must still be there at the end.
    const std::string script = "chmod 755 t t/sub; chmod 0 t/a t/b; echo iamsure | $K " + command;
    EXPECT_THAT(shell_unprivileged(script), ExitsWith(2)) << command;
    EXPECT_THAT(shell_unprivileged(script + " -ignore"), ExitsWith(0)) << command;
  }
  EXPECT_EQ(tree(), "t/a;t/b;t/empty;t/sub/big, 100%s;");
}

TEST_F(HashLists, VersumFindsChangedAndMissingFilesInEveryKindOfList) {
  // peer.txt comes from hashdeep itself, so the reader also meets rows that this program did not
  // write. The lists lie outside t and thus do not list themselves.
  ASSERT_THAT(
      shell("$K sum t -sha256 -output own.txt && $K sum t -entropy -output entropy.txt &&"
            "$K sum t -md5 -hashdeep -nosort -verbose -summary -output deep.txt && hashdeep -c sha1 -r t > peer.txt"),
      ExitsWith(0));
  const std::string lists[] = {"own.txt", "own.txt -ssd -threads 2", "deep.txt -hashdeep", "peer.txt -hashdeep"};
  // Entropy figures cannot tell a change.
  EXPECT_THAT(run_logged("versum own.txt entropy.txt").log, HasSubstr("60456: A list of ENTROPY figures"));
  for (const std::string& list : lists) EXPECT_THAT(run("versum " + list), ExitsWith(0)) << list;

  flip_byte("t/b", 0);
  for (const std::string& list : lists) {
    const Outcome outcome = run("versum " + list);
    EXPECT_THAT(outcome, ExitsWith(2)) << list;
    EXPECT_THAT(outcome.screen, ContainsRegex("-\nERROR [^\n]*t/b\n-")) << list;
  }
  // The error names the copy that was checked, on one thread as on many.
  shell("mv t moved");
  for (const char* threads : {"", " -ssd"}) {
    EXPECT_THAT(run(std::string("versum own.txt -find t/ -replace moved/") + threads).screen,
                ContainsRegex("ERROR [^\n]* moved/b\n"))
        << threads;
  }
  // b gets back the content it had when the lists were written, which was that of a, so the list
  // holds again.
  shell("cp moved/a moved/b");
  EXPECT_THAT(run("versum own.txt -find t/ -replace moved/"), ExitsWith(0));
  const Outcome outcome = shell("mv moved t; rm t/empty; $K versum own.txt");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, HasSubstr("missing t/empty\n"));
}

// A file that differs in one byte, with its size and date kept, passes only where the kind of list cannot tell.
TEST_F(HashLists, VersumPassesAChangedFileOnlyWhereItsListCannotTell) {
  write_file("f/data", random_content(100000));
  const std::string kinds[] = {"crc32",   "xxhash", "sha1",      "sha256",    "xxh3",       "blake3",
                               "sha3",    "md5",    "whirlpool", "highway64", "highway128", "highway256",
                               "xxhashb", "md5b",   "blake3b",   "sha256b",   "sha3b",      "xxh3b",
                               "sha1b",   "crc32c", "wyhash",    "nilsimsa",  "entropy",    "quick"};
  // The lists are written before the change and first checked against the unchanged file, so that
  // a later failure can be put down to the change.
  for (const std::string& kind : kinds) {
    ASSERT_THAT(run("sum f -" + kind + " -noeta -output " + kind + ".txt"), ExitsWith(0)) << kind;
  }
  // And the hashdeep lists, of each algorithm that the reader knows.
  for (const char* kind : {"md5", "sha1", "sha256", "whirlpool"}) {
    ASSERT_THAT(run(std::string("sum f -hashdeep -") + kind + " -noeta -output deep-" + kind + ".txt"), ExitsWith(0));
  }
  const auto expect_deep = [&](int status) {
    for (const char* kind : {"md5", "sha1", "sha256", "whirlpool"}) {
      EXPECT_THAT(run(std::string("versum deep-") + kind + ".txt -hashdeep"), ExitsWith(status)) << kind;
    }
  };
  expect_deep(0);
  // These two kinds give a figure that versum does not accept as proof, so their lists end with 2
  // even while the file is unchanged.
  const auto is_figure = [](const std::string& kind) { return kind == "nilsimsa" || kind == "entropy"; };
  for (const std::string& kind : kinds) {
    const Outcome outcome = run_logged("versum " + kind + ".txt");
    EXPECT_THAT(outcome, ExitsWith(is_figure(kind) ? 2 : 0)) << kind;
    if (is_figure(kind)) {
      EXPECT_THAT(outcome.log, HasSubstr("60456")) << kind;
    }
  }
  // conv=notrunc overwrites the byte at offset 50000 and keeps the length of 100000. The file
  // named date carries the old time stamp across the write.
  ASSERT_THAT(shell("touch -r f/data date; printf x | dd of=f/data bs=1 seek=50000 conv=notrunc status=none; "
                    "touch -r date f/data"),
              ExitsWith(0));
  for (const std::string& kind : kinds) {
    const Outcome outcome = run_logged("versum " + kind + ".txt");
    // quick may pass, since it reads samples, but then the log has to say so. If it notices the
    // change, it must fail as the other kinds do.
    if (kind == "quick" && outcome.status == 0) {
      EXPECT_THAT(outcome.log, HasSubstr("60457: The QUICK rows compared samples")) << kind;
    } else {
      EXPECT_THAT(outcome, ExitsWith(2)) << kind;
    }
  }
  expect_deep(2);
}

// The lists that are meant for other tools pass those tools' own checks, names with blanks and letters of any script
// included.
TEST_F(HashLists, OtherToolsCheckTheListsWrittenForThem) {
  write_file("t/with space/\u00fc \u65e5\u672c.txt", "unicode");
  for (const char* algorithm : {"md5", "sha1", "sha256"}) {
    const std::string kind = algorithm;
    for (const std::string threads : {"", " -ssd -threads 3"}) {
      // -a audits: a file on disk that the list lacks fails just as a wrong digest does, so this
      // also shows that the list is complete. -l makes hashdeep work with relative paths like
      // those in the list.
      const Outcome deep = shell("$K sum t -" + kind + " -hashdeep" + threads + " -out h.txt >/dev/null && " +
                                 "hashdeep -c " + kind + " -l -r -a -k h.txt t");
      EXPECT_THAT(deep, ExitsWith(0)) << kind << threads << "\n" << read_file("h.txt");
      EXPECT_EQ(read_file("h.txt").substr(0, 18), "%%%% HASHDEEP-1.0\n") << kind;
      for (const std::string list : {"sum t -vesko -noeta -stdout -nosort",
                                     "sum t -vesko -noeta -stdout -nosort -out o.txt", "hash t -stdout"}) {
        // The kind and sum together name the tool, such as md5sum. --strict makes a malformed row
        // an error, so a heading or progress text among the rows would fail the check.
        const Outcome check =
            shell("$K " + list + " -" + kind + threads + " >l.txt && " + kind + "sum -c --strict l.txt");
        EXPECT_THAT(check, ExitsWith(0)) << list << " -" << kind << threads << "\n" << read_file("l.txt");
      }
    }
  }
}

TEST_F(HashLists, VersumReadsRowsAmongNoiseAndRefusesWhatItCannotCheck) {
  const std::string row = std::string("|MD5: ") + kMd5OfSame + " [4]     |t/a\r\n";
  // 32 zeros are as long as an MD5 in hex, so the row has the right form and fails by its value
  // alone.
  const std::string wrong_row = std::string("|MD5: ") + std::string(32, '0') + " [4]     |t/a\n";
  const std::string heading = "%%%% HASHDEEP-1.0\n%%%% size,";
  const struct {
    // In the first case the row starts at offset 65540, with carriage returns but no newline
    // before it, so the reader must find it at the end of a very long line. In others a byte order
    // mark or blanks come before a row, or its digits are in lower case, and it must still be
    // read.
    std::string text;
    // Can name a second list as well: good.txt is in order, but the run still has to fail for
    // list.txt.
    const char* options;
    int status;
    const char* message;
  } cases[] = {
      {"progress\r" + std::string(65530, '.') + "\r" + row, "", 0, "60188: Loading finished lines 1"},
      {"no rows\n", "", 2, "60135: no row of the kelvarium format in <<list.txt>>"},
      {heading + "md5,filename\n4," + kMd5OfSame + ",t/a\n", "good.txt", 2, "60135"},
      {heading + "md5,filename\n", "-hashdeep", 2, "60135: no row of the hashdeep format"},
      {"\xEF\xBB\xBF" + wrong_row, "", 2, "60402"},
      {std::string("|MD5: ") + "51037a4a37730f52c8732586d3aaa316 [4]     |t/a\n", "", 0, "this is good"},
      {" \t" + wrong_row + "  " + row, "", 2, "88705: Files                     2"},
      {row + "|TIGER: 00 [4]     |t/b\n", "", 2, "60228"},
      {"|: 00\n", "", 2, "86761"},
      {"|MD5", "", 2, "60360"},
      {row, "-to a.zpaq", 2, "60341"},
      {row, "-to t/a", 2, "60342"},
      {heading + "md5,filename\r\n\n4," + kMd5OfSame + ",t/a\r\n\r\n", "-hashdeep", 0, "60451"},
      {heading + "md5,sha256,filename\n", "-hashdeep", 2, "60417"},
      {heading + "SHA1,filename\n", "-hashdeep", 2, "60453"},
      {"", "-hashdeep", 2, "60359"},
      {row + row, "-hashdeep", 2, "60372"},
  };
  write_file("good.txt", row);
  for (const auto& test : cases) {
    write_file("list.txt", test.text);
    const Outcome outcome = run_logged(std::string("versum list.txt ") + test.options);
    EXPECT_THAT(outcome, ExitsWith(test.status)) << test.message;
    EXPECT_THAT(outcome.log, HasSubstr(test.message));
  }
}

TEST_F(HashLists, WhatIsNoRegularFileIsMissingAndNeverRead) {
  // A reader would wait at a fifo for a writer, and /dev/zero has no end. timeout turns such a
  // hang into an exit code other than the expected 2.
  ASSERT_THAT(shell("mkfifo t/fifo t/f.zpaq"), ExitsWith(0));
  const std::string digest = std::string(" ") + kMd5OfSame + " [4]     |";
  write_file("list.txt", "|MD5:" + digest + "t/a\n|MD5:" + digest + "t/fifo\n|MD5:" + digest + "/dev/zero\n");
  write_file("t/f_md5.txt", std::string(kMd5OfSame) + " f.zpaq|" + std::string(40, ' '));
  for (const char* options : {"", "-ssd -threads 2"}) {
    const Outcome outcome = shell(std::string("timeout 60 $K versum list.txt ") + options);
    EXPECT_THAT(outcome, ExitsWith(2)) << options;
    EXPECT_THAT(outcome.screen, HasSubstr("missing t/fifo\n")) << options;
    EXPECT_THAT(outcome.screen, HasSubstr("missing /dev/zero\n")) << options;
  }
  for (const char* arguments : {"sum t/fifo -checktxt t/f_md5.txt", "sum t/a -checktxt t/fifo",
                                "sum /dev/zero -checktxt t/f_md5.txt", "versum t/f.zpaq -checktxt"}) {
    EXPECT_THAT(shell(std::string("timeout 60 $K ") + arguments), ExitsWith(2)) << arguments;
  }
}

TEST_F(HashLists, WrongArgumentsAreRefused) {
  const std::tuple<const char*, int, const char*> cases[] = {
      {"d t", 1, "you must enter a directory"},
      {"d t/ t/sub/", 1, "exactly 1 dir"},
      {"sum t t/sub -checksum", 1, "exactly one directory"},
      {"sum t -md5 -hashdeep", 2, "you need an output file"},
      {"sum t -xxh3 -hashdeep -output h.txt", 2, "hashdeep algos MUST be"},
      {"sum t -md5 -sha1", 2, "more than ONE hasher"},
      {"versum nothing.txt", 2, "does not exists"},
      {"versum a.zpaq", 2, "Cannot load a zpaq"},
      {"versum '*.zpaq' -checktxt", 1, "Nothing to do"},
      {"versum a.zpaq -checktxt -fasttxt", 2, "Confused"},
  };
  for (const auto& [arguments, status, message] : cases) {
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(status)) << arguments;
    EXPECT_THAT(outcome.screen, HasSubstr(message)) << arguments;
  }
}

TEST_F(HashLists, SumChecksTheLastPartAgainstItsChecktxt) {
  write_file("n_00000001.zpaq", "older");
  write_file("n_00000002.zpaq", "same");
  write_file("n_old_00000003.zpaq", "another backup");
  write_file("n_00000002_md5.txt", std::string(kMd5OfSame) + " n_00000002.zpaq|" + std::string(20, ' '));
  // In C++ \? is a plain question mark, so there are eight, which match the two numbered parts but
  // not n_old_00000003, whose middle is longer. The later part is the one checked, and .txt leads
  // to the companion named after it, n_00000002_md5.txt.
  EXPECT_THAT(run("sum 'n_???????\?.zpaq' -checktxt .txt"), ExitsWith(0));
  EXPECT_THAT(run("sum n_00000001.zpaq -checktxt n_00000002_md5.txt"), ExitsWith(2));
  EXPECT_THAT(run("sum n_00000001.zpaq -checktxt .txt"), ExitsWith(2));
}

TEST_F(HashLists, VersumCountsEveryArchiveAsOkWarningOrError) {
  // In the calls below the exit code follows the worst count: 0 if all are OK, 1 with a warning, 2
  // with an error.
  const auto expect_verdict = [&](const std::string& options, int status, const char* ok_warn_error) {
    const Outcome outcome = run("versum '*.zpaq' " + options);
    EXPECT_THAT(outcome, ExitsWith(status));
    EXPECT_THAT(outcome.screen, ContainsRegex(ok_warn_error));
  };
  write_file("a.zpaq", "same");
  // Companions made by other tools: an MD5 row in a.md5, and in a_crc32.txt a heading followed by
  // the CRC-32 and the 64-bit xxHash. The unquoted echo joins these two results on one line.
  shell("md5sum a.zpaq > a.md5; { echo heading; echo $(rhash -p %c a.zpaq) $(xxhsum -H1 a.zpaq); } > a_crc32.txt");
  for (const char* options : {"-checktxt", "-fasttxt", "-fasttxt -quick"})
    expect_verdict(options, 0, "OK +1\nWARN +0\nERROR +0");
  expect_verdict("-checktxt -backupxxh3", 2, "OK +0\nWARN +0\nERROR +1");
  write_file("b.zpaq", "other");
  expect_verdict("-checktxt", 1, "OK +1\nWARN +1\nERROR +0");
  // A companion that is empty, cut short or wrong is an error, where a missing one was a mere
  // warning above. b.zpaq holds other, so the digest of same is wrong for it.
  for (const char* ruined_or_wrong : {"", "51037a", kMd5OfSame}) {
    write_file("b_md5.txt", ruined_or_wrong);
    expect_verdict("-checktxt", 2, "OK +1\nWARN +0\nERROR +1");
  }
  EXPECT_THAT(shell("rm a.zpaq; $K versum a.zpaq -checktxt"), ExitsWith(2));
}

TEST_F(HashLists, TheCompanionsThatAddWritesAreAccepted) {
  for (const std::string options : {"-checktxt", "-checktxt -backupxxh3", "-fasttxt"}) {
    // Clearing a_* keeps a companion of the previous round from standing in for one that this
    // round failed to write.
    ASSERT_THAT(shell("rm -f a.zpaq a_*; $K a a.zpaq t " + options), ExitsWith(0));
    const Outcome outcome = run("versum '*.zpaq' " + options);
    EXPECT_THAT(outcome, ExitsWith(0)) << options;
    EXPECT_THAT(outcome.screen, ContainsRegex("OK +1\n")) << options;
  }
  // This uses the archive and companion of the last round, made with -fasttxt. A match of samples
  // must not be reported as a full check.
  const Outcome sampled = run("versum a.zpaq -fasttxt -quick");
  EXPECT_THAT(sampled, ExitsWith(0));
  EXPECT_THAT(sampled.screen, AllOf(HasSubstr("same samples (QUICK, not every byte): a.zpaq\n"),
                                    HasSubstr("(OK: only samples compared)"), Not(HasSubstr("(all OK)"))));
  EXPECT_THAT(shell("$K a b.zpaq t -checktxt && $K sum b.zpaq -checktxt .txt"), ExitsWith(0));
}

TEST_F(HashLists, VersumComparesAListWithTheDigestsInAnArchive) {
  ASSERT_THAT(shell("$K a a.zpaq t -sha256 && $K sum t -sha256 -output l.txt && $K sum t -md5 -output md5.txt"),
              ExitsWith(0));
  // Only the stored hashes are compared: the archive's data is not read.
  const Outcome stored = run("versum l.txt -to a.zpaq");
  EXPECT_THAT(stored, ExitsWith(0));
  EXPECT_THAT(stored.screen, AllOf(ContainsRegex("Bytes +[0-9.]+ vs exp +[0-9.]+ +same as stored\n"),
                                   HasSubstr("Only the hashes stored in the archive were compared"),
                                   HasSubstr("(OK: only stored hashes compared)"), Not(HasSubstr("this is good"))));
  EXPECT_THAT(run("versum md5.txt -to a.zpaq").screen, ContainsRegex("Algo mismatch +4\n"));

  // Rows that it cannot test are not verified, even where the sizes add up.
  write_file("empty.txt", "|SHA-256: " + std::string(64, '0') + " [0]     |t/empty\n|SHA-256: " + std::string(64, '0') +
                              " [0]     |t/e\n");
  const Outcome untested = shell("touch t/e; $K a x.zpaq t; $K versum empty.txt -to x.zpaq");
  EXPECT_THAT(untested.status, testing::Ge(1)) << untested;
  EXPECT_THAT(untested.screen, AllOf(ContainsRegex("Cannot test +2\n"), Not(HasSubstr("this is good\nBytes"))));
  shell("rm t/e");

  // The archive gets another version, and the list is held against that one, in which a is changed
  // and b is gone, although the first version had both as listed.
  const Outcome outcome = shell("echo longer > t/a; rm t/b; $K a a.zpaq t -sha256; $K versum l.txt -to a.zpaq");
  EXPECT_THAT(outcome, ExitsWith(2));
  EXPECT_THAT(outcome.screen, AllOf(ContainsRegex("ERROR SHA-256 [^\n]* t/a\n"), HasSubstr("missing t/b\n")));
}

TEST_F(HashLists, ABackslashInAListIsALetterOrASeparator) {
  // Here the backslash is an ordinary letter, so this is one file named back\slash in the folder
  // odd.
  write_file("odd/back\\slash", "x");
  // windows.txt has each slash turned into a backslash and must still match the names in b.zpaq.
  // The four backslashes reach the shell as two, which tr reads as one.
  ASSERT_THAT(shell("$K a a.zpaq odd -sha256 && $K sum odd -sha256 -output l.txt && $K a b.zpaq t -sha256 && $K sum t "
                    "-sha256 | tr / '\\\\' > windows.txt"),
              ExitsWith(0));
  // Only the stored hashes are compared: the archive's data is not read.
  const Outcome stored = run("versum l.txt -to a.zpaq");
  EXPECT_THAT(stored, ExitsWith(0));
  EXPECT_THAT(stored.screen, AllOf(ContainsRegex("Bytes +[0-9.]+ vs exp +[0-9.]+ +same as stored\n"),
                                   HasSubstr("Only the hashes stored in the archive were compared"),
                                   HasSubstr("(OK: only stored hashes compared)"), Not(HasSubstr("this is good"))));
  EXPECT_THAT(run("versum windows.txt -to b.zpaq"), ExitsWith(0));
}

TEST_F(HashLists, TheListThatAddStoresCoversEveryFileWhateverAddsOtherSwitches) {
  // In sum, -verify leaves the large file out of the list. Here it must not thin the stored list,
  // which has to keep its four rows: a, b, empty and the large file.
  ASSERT_THAT(run("a a.zpaq t -hashdeep -verify -checktxt"), ExitsWith(0));
  ASSERT_THAT(run("x a.zpaq VFILE-l-hashdeep.txt -to h.txt"), ExitsWith(0));
  const Outcome outcome = run("versum h.txt -hashdeep");
  EXPECT_THAT(outcome, ExitsWith(0));
  EXPECT_THAT(outcome.screen, HasSubstr("Loading finished lines 4\n"));
}

}  // namespace
