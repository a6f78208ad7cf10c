#include "foundation/filesystem.h"

#include "foundation/process.h"
#include "foundation/work_file.h"
#include "foundation/work_queue.h"
#include "support/sandbox.h"

namespace {

using FileSystem = Sandbox;

TEST_F(FileSystem, AFailedWriteNamesTheFile) {
  File full = File::create("/dev/full");
  EXPECT_THAT([&] { full.write("x"); },
              testing::ThrowsMessage<FileError>("cannot write /dev/full: No space left on device"));
}

TEST_F(FileSystem, LinksAreNeverWrittenOrDeletedThrough) {
  shell(
      "mkdir -p keep tree/sub; echo x >keep/f; ln -s ../../keep tree/sub/link; ln -s keep top; ln -s victim "
      "'test$$$.txt.me'");
  EXPECT_FALSE(delete_tree("top/"));
  EXPECT_TRUE(delete_folder("tree/"));
  EXPECT_FALSE(exists("tree"));
  EXPECT_TRUE(exists("keep/f"));

  EXPECT_EQ(make_unique_name("test$$$.txt.me"), "test$$$.txt_00001.me");
  EXPECT_TRUE(saggiascrivibilitacartella("archive.zpaq"));
  EXPECT_EQ(shell("ls").screen, "keep\ntest$$$.txt.me\ntop\n");
}

TEST_F(FileSystem, BackslashesAreOrdinaryBytes) {
  EXPECT_TRUE(make_dirs("a/..\\..\\b/c/file"));
  EXPECT_EQ(shell("find . | sort").screen, ".\n./a\n./a/..\\..\\b\n./a/..\\..\\b/c\n");
}

TEST_F(FileSystem, NestingIsJudgedOnResolvedPaths) {
  shell("mkdir -p d/sub dd; ln -s d/sub link");
  for (const char* inner : {"d", "./d//", "link", "link/not/yet", "dd/../d/new"}) {
    EXPECT_TRUE(is_same_or_inside(inner, "d")) << inner;
  }
  EXPECT_FALSE(are_same_or_nested("d", "dd"));
  EXPECT_TRUE(are_same_or_nested("new", "new/below"));
}

TEST_F(FileSystem, RenameAndTemporaryFilesReplaceOnlyWhenAsked) {
  write_file("a", "first");
  write_file("b", "second");
  EXPECT_FALSE(rename_file("a", "b", Replace::kNo));
  EXPECT_EQ(read_file("b"), "second");
  TemporaryFile(".").file().write("dropped");
  {
    TemporaryFile kept(".");
    kept.file().write("third");
    kept.keep_as("b");
  }
  EXPECT_EQ(shell("ls; stat -c %a b; cat b").screen, "a\nb\n600\nthird");
}

TEST_F(FileSystem, PublishedTogetherTheNewFilesReplaceTheOldOnesAndOnlyTheKeptOnesStay) {
  write_file("a", "old a");
  write_file("b", "old b");
  write_file("c.zpaq.publishing", "a note of the user's");
  PendingFile a("a"), b("b"), c("c.zpaq");
  a.file().write("new a");
  b.file().write("new b");
  c.file().write("new c");
  const Publication files[] = {{&a, Replace::kYes}, {&b, Replace::kYes, true}, {&c, Replace::kNo}};
  EXPECT_EQ(publish_together(files), (std::vector<std::string>{"", "b.bak", ""}));
  EXPECT_EQ(shell("for f in *; do echo $f: $(cat $f); done").screen,
            "a: new a\nb: new b\nb.bak: old b\nc.zpaq: new c\nc.zpaq.publishing: a note of the user's\n");
  // What is no record of a publication stays as it is.
  finish_stopped_publication("c.zpaq");
  EXPECT_EQ(read_file("c.zpaq.publishing"), "a note of the user's");
}

// Every depth, as the kernel's walk and the walk level by level may differ at any of them.
TEST_F(FileSystem, AConfinedFolderReachesOnlyWhatLiesBelowItThroughRealFolders) {
  shell("mkdir -p root/a/b/c outside; echo in >root/a/b/c/f; echo out >outside/f; ln -s ../outside root/up");
  shell("ln -s ../../outside root/a/up; ln -s ../../../outside root/a/b/up; ln -s b root/a/same");
  const ConfinedFolder root("root");
  ASSERT_TRUE(root.status("root/a/b/c/f"));
  EXPECT_EQ(root.status("root/a/b/c/f")->st_ino, ConfinedFolder("root/a/b/c").status("root/a/b/c/f")->st_ino);
  for (const char* path : {"root/up/f", "root/a/up/f", "root/a/b/up/f", "root/a/same/c/f", "root/a/../a/b/c/f",
                           "root//a/./b/c/f", "outside/f"}) {
    EXPECT_FALSE(root.status(path)) << path;
    EXPECT_FALSE(root.open(path, O_RDONLY)) << path;
    EXPECT_FALSE(root.make_folder(std::string(path) + "x/", 0700)) << path;
  }
  EXPECT_TRUE(root.make_folder("root/a/b/c/new/", 0700));
  std::optional<FileStamp> made;
  for (const char* content : {"copy", "new copy"}) {  // under a new name, then over the file that it made
    TemporaryFile copy(root, "root/a/b/c/g");
    copy.file().write(content);
    copy.file().close();
    copy.keep_as(root, "root/a/b/c/g", made);
    made = FileStamp::of(*root.status("root/a/b/c/g"));
  }
  EXPECT_EQ(shell("cat root/a/b/c/g; ls -A outside root/a/b/c").screen,
            "new copyoutside:\nf\n\nroot/a/b/c:\nf\ng\nnew\n");
}

// Another folder takes the place of the one that a copy was made in, or lands among the known ones: one of another
// tool's that is mounted or moved there after they were judged. What the folder makes is known from then on.
TEST_F(FileSystem, AConfinedFolderLeadsIntoNoFolderOtherThanTheOneItJudged) {
  shell("mkdir -p root/a/b/c outside/a; echo in >root/a/b/c/f; echo out >outside/a/f");
  ConfinedFolder root("root");
  {
    TemporaryFile copy(root, "root/a/b/c/g");
    copy.file().write("copy");
    copy.file().close();
    shell("mv root/a/b/c moved; mkdir root/a/b/c");
    EXPECT_THROW(copy.keep_as(root, "root/a/b/c/g", std::nullopt), FileError);
  }
  EXPECT_EQ(shell("ls -A root/a/b/c moved").screen, "moved:\nf\n\nroot/a/b/c:\n");

  FileIdentities known;
  for (const char* folder : {"root/a", "root/a/b", "root/a/b/c"}) known.add(folder);
  root.keep_within(known);
  ASSERT_TRUE(root.make_folder("root/a/b/c/made", 0755));
  TemporaryFile(root, "root/a/b/c/made/g").keep_as(root, "root/a/b/c/made/g", std::nullopt);
  EXPECT_EQ(shell("ls -A root/a/b/c/made").screen, "g\n");
  shell("mv outside/a root/a/b/c/a");
  const auto folder = root.status("root/a/b/c/a");
  ASSERT_TRUE(folder);
  EXPECT_FALSE(root.status("root/a/b/c/a/f"));
  EXPECT_FALSE(root.open("root/a/b/c/a/f", O_RDONLY));
  EXPECT_THROW(TemporaryFile(root, "root/a/b/c/a/g"), FileError);
  EXPECT_EQ(root.delete_tree("root/a/b/c/a/", FileStamp::of(*folder), {}, {}), ConfinedFolder::Deletion::kChanged);
  EXPECT_FALSE(root.set_file_date("root/a/b/c/a", FileStamp::of(*folder), 0, 0700));
  EXPECT_EQ(shell("ls -A root/a/b/c/a; stat -c %a root/a/b/c/a").screen, "f\n755\n");
  // Nor does the deletion of a known folder that holds it now: it stays, with the folders above it.
  std::vector<std::string> kept;
  EXPECT_EQ(root.delete_tree("root/a/b/", FileStamp::of(*root.status("root/a/b")), {},
                             [&kept](const std::string& path, const struct stat&) { kept.push_back(path); }),
            ConfinedFolder::Deletion::kKept);
  EXPECT_EQ(kept, std::vector<std::string>{"root/a/b/c/a"});
  EXPECT_EQ(shell("find root | sort").screen, "root\nroot/a\nroot/a/b\nroot/a/b/c\nroot/a/b/c/a\nroot/a/b/c/a/f\n");
}

// A file that is put at a copy's name while the copy is written, by a rename or a link, may be another tool's or the
// only one of its kind: the copy takes the place of the judged file alone, or of none.
TEST_F(FileSystem, AConfinedCopyReplacesOnlyTheFileThatWasJudgedThere) {
  struct Case {
    const char* judged;  // what is at the name when the copy starts
    const char* meanwhile;
    const char* left;  // at the name afterwards
  };
  for (const Case& c : {Case{"", "echo other >root/a/g", "other\n"}, Case{"", "ln other root/a/g", "other\n"},
                        Case{"echo old >root/a/g", "mv other root/a/g", "other\n"},
                        Case{"echo old >root/a/g", "rm root/a/g; ln other root/a/g", "other\n"},
                        Case{"echo old >root/a/g", "rm root/a/g", "copy"}, Case{"echo old >root/a/g", "", "copy"},
                        Case{"ln -s ../../other root/a/g", "", "copy"}}) {
    shell(std::string("rm -rf root other; mkdir -p root/a; echo other >other; ") + c.judged);
    const ConfinedFolder root("root");
    const auto present = root.status("root/a/g");
    const std::optional<FileStamp> judged = present ? std::optional(FileStamp::of(*present)) : std::nullopt;
    {
      TemporaryFile copy(root, "root/a/g");
      copy.file().write("copy");
      shell(c.meanwhile);
      if (std::string_view(c.left) == "copy") {
        copy.keep_as(root, "root/a/g", judged);
      } else {
        EXPECT_THROW(copy.keep_as(root, "root/a/g", judged), FileError) << c.judged << "; " << c.meanwhile;
      }
    }
    EXPECT_EQ(shell("cat root/a/g; ls -A root/a").screen, std::string(c.left) + "g\n")
        << c.judged << "; " << c.meanwhile;
  }
}

// Whatever has taken the scanned file's name since the scan is not opened as it, through its folder or not, and the
// open never waits for a writer.
TEST_F(FileSystem, AScannedFileIsOpenedOnlyWhileItIsTheFileThatWasScanned) {
  const struct {
    const char* put;  // at root/d/f after the scan
    bool opened;
  } cases[] = {{"", true},
               {"touch root/d/f", true},
               {"echo other >root/d/new; mv root/d/new root/d/f", false},
               {"rm root/d/f; ln -s ../../other root/d/f", false},
               {"rm root/d/f; ln other root/d/f", false},
               {"rm root/d/f; mkfifo root/d/f", false},
               {"rm root/d/f; mkdir root/d/f", false},
               {"rm root/d/f; ln -s /dev/zero root/d/f", false},
               {"mv root/d root/e; ln -s e root/d", false}};
  for (const auto& [put, opened] : cases) {
    for (const bool through_folder : {false, true}) {
      SCOPED_TRACE(std::string(put) + (through_folder ? " through the folder" : ""));
      shell("rm -rf root other; mkdir -p root/d; echo scanned >root/d/f; echo other >other");
      const std::optional<FileInfo> scanned = get_file_info("root/d/f");
      ASSERT_TRUE(scanned);
      const ConfinedFolder root("root");
      shell(put);
      ScannedFile file("root/d/f", *scanned, through_folder ? &root : nullptr);
      const bool is_link_above = std::string_view(put).starts_with("mv");
      EXPECT_EQ(static_cast<bool>(file), opened || (is_link_above && !through_folder));
      if (!file) {
        EXPECT_TRUE(ScannedFile::is_replaced(errno));
        continue;
      }
      EXPECT_EQ(file.file().read_to_end(), "scanned\n");
      EXPECT_TRUE(file.is_unchanged());
    }
  }
}

// A read that a write overlaps shows the change, and the file can be read again from where it is asked.
TEST_F(FileSystem, AScannedFileShowsAChangeWhileItIsRead) {
  write_file("f", "before");
  ScannedFile file("f", *get_file_info("f"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file.file().read_to_end(), "before");
  EXPECT_TRUE(file.is_unchanged());
  shell("echo -n after >f");
  EXPECT_FALSE(file.is_unchanged());
  file.rewind(2);
  EXPECT_TRUE(file.is_unchanged());
  EXPECT_EQ(file.file().read_to_end(), "ter");
}

TEST(Shell, AQuotedWordArrivesUnchangedAndTheStatusComesBack) {
  for (const std::string word : {"", "plain/@1", "a b", "$(echo no) `x` \"y\" 'z' \\ \n*"}) {
    const ShellResult result = run_popen("printf '<%s>' " + shell_quote(word) + "; exit 3");
    EXPECT_EQ(result.output, "<" + word + ">");
    EXPECT_EQ(result.status, 3);
  }
}

TEST(WorkQueue, DoesEveryItemOnceAndPassesOnAWorkersError) {
  std::vector<int> visits(1000);
  parallel_for(visits.size(), 4, [&](size_t item, size_t) { ++visits[item]; });
  EXPECT_THAT(visits, testing::Each(1));

  const auto fail_off_the_calling_thread = [](size_t, size_t worker) {
    if (worker != 0) throw std::range_error("failed");
  };
  EXPECT_THROW(parallel_for(SIZE_MAX, 4, fail_off_the_calling_thread), std::range_error);
}

}  // namespace
