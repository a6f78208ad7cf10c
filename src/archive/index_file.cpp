/*
 * Builds an index file by copying a journal's versions without their d blocks. The journal
 * function walks the version table and hands each version to the single-version one, which writes
 * the c block with its size zeroed, seeks past the d blocks and copies the rest. Both work on the
 * position of one input stream, so the versions must lie end to end.
 */
#include "archive/index_file.h"

#include <algorithm>
#include <cinttypes>

#include "engine/block_format.h"
#include "engine/error.h"
#include "engine/sha1.h"
#include "foundation/console.h"

using engine::throw_engine_error;

namespace {

// The version's c block as it would be without any d block.
std::string read_c_block_without_data(InputArchive& in, const Version& version) {
  constexpr int64_t kShortest = 70, kLongest = 255;
  // From the end: the stored length's last byte, the size, and the mark of the SHA-1.
  constexpr size_t kLengthByte = 36, kSize = 34, kSha1Mark = 22;
  constexpr int kStoredLength = 9;

  const int64_t length = version.data_offset - version.offset;
  if (length < kShortest || length > kLongest) throw_engine_error("bad C block size");
  std::string block(static_cast<size_t>(length), '\0');
  if (in.read(block.data(), block.size()) != block.size()) throw_engine_error("EOF in header");
  const auto from_end = [&](size_t distance) { return static_cast<uint8_t>(block[block.size() - distance]); };
  if (from_end(kLengthByte) != kStoredLength || from_end(kSha1Mark) != engine::block_format::kSegmentEndWithSha1 ||
      from_end(1) != engine::block_format::kBlockEnd) {
    for (size_t i = 0; i < block.size(); ++i) {
      print_message("52081: %d%c", static_cast<uint8_t>(block[i]), i % 10 == 9 ? '\n' : ' ');
    }
    print_message("at %" PRId64 "\n", version.offset);
    throw_engine_error("C block in weird format");
  }
  // In a block of 104 bytes this clears bytes 70 to 81, the eight of the size and the four up to
  // the mark, and the new digest goes into bytes 83 to 102. With the old digest a reader would
  // refuse the block for its checksum.
  std::fill(block.end() - kSize, block.end() - kSha1Mark, '\0');
  std::ranges::copy(engine::SHA1::of(std::string(sizeof version.csize, '\0')), block.end() - kSha1Mark + 1);
  return block;
}

}  // namespace

void copy_version_to_index(InputArchive& in, const Version& version, int64_t end, OutputArchive& index_file) {
  in.seek(version.offset);
  const std::string header = read_c_block_without_data(in, version);
  index_file.write(header.data(), header.size());
  in.seek(version.data_offset + version.csize);
  const int64_t count = end - in.tell();
  if (copy_archive_bytes(in, index_file, count) != count) throw_engine_error("EOF");
}

void copy_journal_to_index(InputArchive& in, const std::vector<Version>& versions, int64_t end,
                           OutputArchive& index_file) {
  if (versions.size() < 2) throw_engine_error("no journaling data");
  for (size_t number = 1; number < versions.size(); ++number) {
    const Version& version = versions[number];
    // For version 1 this holds only if the caller left `in` there; later, the copy before ends
    // where this version must begin.
    if (in.tell() != version.offset) throw_engine_error("I'm lost");
    copy_version_to_index(in, version, number + 1 < versions.size() ? versions[number + 1].offset : end, index_file);
  }
}
