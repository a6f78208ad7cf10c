/*
 * Copies files within a scratch folder and checks both the returned path, which is empty on
 * failure, and the bytes on disk. The fixture supplies a 10000-byte source and a small buffer; the
 * tests cover renaming, overwriting, size limits, resuming with verification, and failures that
 * must leave existing files intact.
 */
#include "hash/verified_copy.h"

#include <filesystem>

#include "foundation/scoped_override.h"
#include "options/options.h"
#include "support/sandbox.h"

namespace {

class VerifiedCopy : public Sandbox {
 protected:
  static constexpr CopyOptions kResume{.append = true, .verify = true, .overwrite = true};

  // The body runs after the members are initialized, so content_ is already filled here.
  VerifiedCopy() { write_file("from/b.txt", content_); }

  const std::string content_ = random_content(10000);
  // With 4096 bytes at a time, the source takes three steps: 4096 + 4096 + 1808.
  const ScopedOverride<uint32_t> small_buffer_{g_buffer, 4096};
};

TEST_F(VerifiedCopy, CreatesTheFolderAndOverwritesOnlyWhenAllowed) {
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "to/deep", {.verify = true}), "to/deep/b.txt");
  EXPECT_EQ(read_file("to/deep/b.txt"), content_);

  write_file("from/b.txt", "new");
  // Without leave to overwrite, the copy goes to a numbered name beside the existing file.
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "to/deep/"), "to/deep/b_00001.txt");
  EXPECT_EQ(read_file("to/deep/b.txt"), content_);
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "to/deep", {.overwrite = true}), "to/deep/b.txt");
  EXPECT_EQ(read_file("to/deep/b.txt"), "new");
}

TEST_F(VerifiedCopy, CopiesExactlyTheLeadingBytesAskedFor) {
  CopyOptions options{.destination_is_name = true, .verify = true, .size_limit = 5000};
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "head", options), "head");
  EXPECT_EQ(read_file("head"), content_.substr(0, 5000));
  // One byte more than the source has is a failure, not a shorter copy.
  options.size_limit = 10001;
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "too_long", options), "");
  options.size_limit = int64_t{1} << 62;
  EXPECT_EQ(copy_file_to_folder("from/b.txt", "no_room", options), "");
  EXPECT_FALSE(exists("no_room"));
}

TEST_F(VerifiedCopy, ResumesAnyEarlierOutputAndVerifiesWhatItKept) {
  for (const size_t present : {0, 1, 5000, 10000, 10001}) {
    // With 10001 bytes present, the output ends in an x that the source lacks and that resuming
    // has to remove.
    write_file("to/b.txt", (content_ + "x").substr(0, present));
    EXPECT_EQ(copy_file_to_folder("from/b.txt", "to", kResume), "to/b.txt") << present;
    EXPECT_EQ(read_file("to/b.txt"), content_) << present;
  }
  // These outputs have a plausible length but wrong bytes. At 10000 nothing is left to append, so
  // only verification can notice.
  for (const size_t present : {5000, 10000}) {
    write_file("to/b.txt", std::string(present, 'x'));
    EXPECT_EQ(copy_file_to_folder("from/b.txt", "to", kResume), "") << present;
  }
  write_file("empty", "");
  EXPECT_EQ(copy_file_to_folder("empty", "to", kResume), "to/empty");
  EXPECT_TRUE(exists("to/empty"));
}

TEST_F(VerifiedCopy, NeverHarmsTheSourceOrAnOutputThatItCannotReplace) {
  write_file("to/missing", "kept");
  write_file("to/from", "kept");
  for (const CopyOptions& options : {CopyOptions{.overwrite = true}, kResume}) {
    // The destination is the source's own folder, spelled differently.
    EXPECT_EQ(copy_file_to_folder("from/b.txt", "./from", options), "");
    EXPECT_EQ(copy_file_to_folder("missing", "to", options), "");
    EXPECT_EQ(copy_file_to_folder("from", "to", options), "");
  }
  EXPECT_EQ(read_file("from/b.txt"), content_);
  EXPECT_EQ(read_file("to/missing") + read_file("to/from"), "keptkept");
}

TEST_F(VerifiedCopy, AFullMediumIsAFailure) {
  // Every write to /dev/full fails for lack of space, and the link gives it the name that the copy
  // will use.
  std::filesystem::create_symlink("/dev/full", "b.txt");
  EXPECT_EQ(copy_file_to_folder("from/b.txt", ".", {.overwrite = true}), "");
}

}  // namespace
