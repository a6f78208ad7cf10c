/*
 * Extracts the files whose length the index does not know, one after another on one thread. They
 * are sorted by their first segment and share one SegmentReader, which remembers its place in the
 * current block, so that a block is mostly decoded once from front to back. Failures to decode end
 * the file at hand, failures to write go to the disk sink, and in both cases the next file is
 * tried.
 */
#include "extract/streamed_files.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "engine/block_decompressor.h"
#include "engine/error.h"
#include "engine/sha1.h"
#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/filesystem.h"
#include "foundation/text.h"
#include "options/options.h"

namespace extract {

namespace {

// Asked of the decompressor at a time, so that a segment need not be held in memory as a whole.
constexpr int64_t kDecompressionStep = 1 << 16;

// Tells a failure to write from a failure to read the archive.
struct WriteFailure {
  // Not derived from std::exception, so it passes the handler in copy_segments and reaches
  // extract_streamed_file.
  FileError error;
};

// Decodes segments by their fragment ids. Within a block a segment can only be reached through those before it.
class SegmentReader {
 public:
  SegmentReader(const InputArchive& archive, const ArchiveIndex& index) : in_(archive), index_(index) {}

  // `output` may be closed.
  void copy_segment(uint32_t id, File& output) {
    const Block* block = index_.block_of(id);
    // `block_` stays null after a failure, which leaves the decompressor unusable.
    try {
      // If segment 5 is next, a request for 8 decodes 5 to 7 into a closed file first; a request
      // for 3 starts the block again, as there is no way back.
      if (std::exchange(block_, nullptr) != block || next_id_ > id) enter(*block);
      for (File nowhere; next_id_ < id;) decode_next(nowhere);
      decode_next(output);
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(format_text("decoding [%u..%u] at %" PRId64, id, id, block->offset));
    }
    block_ = block;
  }

 private:
  void enter(const Block& block) {
    in_.seek(block.offset);
    decompressor_.emplace(&in_);
    decompressor_->set_output(&buffer_);
    if (!decompressor_->find_block()) engine::throw_engine_error("block not found");
    next_id_ = block.start;
  }

  void decode_next(File& output) {
    if (!decompressor_->skip_segment_name()) engine::throw_engine_error("segment not found");
    decompressor_->skip_segment_comment();
    engine::SHA1 sha1;
    for (bool more = true; more;) {
      // Emptied before each step, so that the checksum and the file get just the new bytes.
      buffer_.truncate(0);
      more = decompressor_->decompress(kDecompressionStep);
      sha1.write(buffer_.view());
      try {
        // Segments that are passed over, and those under g_zero, are still decoded and checked, so
        // a damaged one also fails the later ones in its block.
        if (output && !g_zero) output.write(buffer_.view());
      } catch (const FileError& error) {
        throw WriteFailure{error};
      }
    }
    const auto stored_sha1 = decompressor_->read_segment_end();
    // A segment without a stored checksum is accepted. By now its data has already been written.
    if (stored_sha1 && *stored_sha1 != sha1.result()) engine::throw_engine_error("checksum failed");
    ++next_id_;
  }

  InputArchive in_;
  const ArchiveIndex& index_;
  engine::StringBuffer buffer_;
  std::optional<engine::BlockDecompressor> decompressor_;
  const Block* block_ = nullptr;
  uint32_t next_id_ = 0;
};

// Nothing can follow a segment of unknown length that failed, so the file ends there.
bool copy_segments(PlannedFile& file, SegmentReader& reader, File& output) {
  try {
    for (const uint32_t id : file.entry->ptr) {
      reader.copy_segment(id, output);
      // Counts whole segments only, so a file that stops early stays incomplete and is listed as
      // failed.
      ++file.placed;
    }
    return true;
  } catch (const std::exception& error) {
    print_message("52726: Skipping block: %s\n", failure_text(error).c_str());
    return false;
  }
}

void extract_streamed_file(PlannedFile& file, SegmentReader& reader, DiskSink* disk) {
  print_naming({file.output.path}, "> %s\n", file.output.path.c_str());
  File output = disk != nullptr ? disk->create(file) : File();
  if (disk != nullptr && !output) {
    print_os_error("18330", file.output.path);
    file.failed = true;
    return;
  }
  try {
    // A file that broke off is not finished, though what was written before the failure has gone
    // out.
    if (copy_segments(file, reader, output) && output) disk->finish(output, file);
  } catch (const WriteFailure& failure) {
    // `disk` is not null here, since this failure needs an open output.
    disk->report_write_failure(file, failure.error);
  } catch (const FileError& error) {
    disk->report_write_failure(file, error);
  }
}

}  // namespace

void extract_streamed_files(Plan& plan, const InputArchive& archive, DiskSink* disk) {
  std::vector<PlannedFile*> files;
  for (PlannedFile& file : plan.files()) {
    if (file.is_streamed()) files.push_back(&file);
  }
  // For files that start at segments 12 and 10 of one block, taking 10 first spares a second pass
  // from the start of the block.
  std::ranges::sort(files, {}, [](const PlannedFile* file) { return file->entry->ptr.front(); });

  SegmentReader reader(archive, plan.index());
  size_t segments = 0;
  for (PlannedFile* file : files) {
    extract_streamed_file(*file, reader, disk);
    // Includes the segments of files that failed later on.
    segments += file->placed;
  }
  if (segments > 0) print_message("%zu streaming segments extracted\n", segments);
}

}  // namespace extract
