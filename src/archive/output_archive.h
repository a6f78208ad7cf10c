#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/c_block.h"
#include "archive/parts.h"
#include "engine/aes_ctr.h"
#include "engine/key_derivation.h"
#include "engine/streams.h"
#include "foundation/file.h"
#include "foundation/interrupt.h"
#include "options/options.h"

// A part that a stream goes on behind, as the journal was read from it.
struct FoundPart {
  std::string name;
  int64_t size = 0;
  struct stat identity {};
};
// Throws, naming the part, when it is gone or no longer has the size that the journal was read from.
std::vector<FoundPart> note_parts(const std::vector<FileEntry>& parts);
// The last bytes before `position`, enough to tell the version that ends there from another one in its place. Throws
// FileError.
std::string read_tail(const File& file, int64_t position);

// Where an OutputArchive writes. A whole new archive needs only `{.name = name, .key = key, .salt = salt}`.
struct OutputTarget {
  // Moves on to the next part of `pattern` whenever a file has received more than `size` bytes.
  struct Chunks {
    std::string pattern;
    uint64_t size = 0;
    int64_t first_number = 1;  // that of `name`
  };

  std::string name;  // empty: nothing is opened, and the bytes are only counted
  std::optional<PasswordKey> key;
  engine::Salt salt{};  // used with a key; it is written when a file starts the stream
  int64_t offset = 0;   // of the file's first byte in the stream: the size of the earlier parts
  // Absent: the file is created, and must not exist. Present: the file exists, the caller has locked it, and writing
  // goes on at this position in it; what lies beyond is cut off first.
  std::optional<int64_t> resume_at;
  // A new, empty file of the caller's own, such as a PendingFile, which `name` only names: it is written through this
  // descriptor, never opened by name, and neither removed nor cut back. Not with resume_at.
  const File* own_file = nullptr;
  // With resume_at: what read_tail gave when the journal was read, if known. Writing goes on only behind those bytes.
  std::string found_tail;
  bool append_only = false;          // the file system may refuse every other way to open an existing file
  bool cut_back_on_failure = false;  // for output that readers would not recognise as unfinished
  bool track_crc32 = false;
  // A loss also ends the run with "Media full?". Not for a file that goes with its failure, whose error says it all.
  bool reports_loss = true;
  std::optional<Chunks> chunks;
  // The parts before `name`. They must stay so until the commit.
  std::vector<FoundPart> earlier_parts;
};

// The sink through which every archive is written: buffered, and encrypted as InputArchive describes.
//
// What it writes counts only once close() has returned. Until then the destructor and Ctrl-C remove the files that it
// created, which it keeps locked. Every failure of the file system is a FileError; one that loses output also makes
// the run end with "Media full?". One thread at a time may use a stream.
//
// Its files are written in append mode, so that a file that another process cuts while it is written ends short
// instead of with a hole that later writes bring back to length; the commit then refuses it.
class OutputArchive final : public engine::Writer {
 public:
  explicit OutputArchive(OutputTarget target);

  void put(int byte) override;
  void write(const char* bytes, size_t count) override;
  // The stream offset of the next byte. It stays valid after close().
  int64_t tell() const { return flushed_offset_ + static_cast<int64_t>(buffer_.size()); }

  // Writes a version's c block, which must lie in the first file. `csize` is for those who know it beforehand.
  void begin_version(int64_t date, uint32_t first_fragment, int64_t csize = kUncommittedSize);
  // Makes everything durable, then gives the c block the size of the d blocks, in one write, and closes. Throws, and
  // commits nothing, when a file no longer has all the bytes that were written to it, or what this stream found before
  // its first byte has changed: the earlier parts, or the end of the resumed file.
  void commit_version(int64_t csize);
  // Takes back a version that has not left the first file, and closes. A new file that is left empty is removed.
  void discard_version();

  // Returns once everything written so far is on the medium.
  void sync();
  // Syncs and keeps the files.
  void close();

  // Whether the stream only counts its bytes, and so writes no file.
  bool counts_only() const { return target_.name.empty(); }
  // The files this stream has created, in order.
  const std::vector<std::string>& created_files() const { return rollback_.files(); }
  // With `track_crc32`, after close(): the CRC-32 of the bytes that the first file has gained, as they are on disk.
  uint32_t crc32() const { return crc32_; }

 private:
  struct OpenVersion {
    int64_t offset;
    int64_t date;
    int64_t csize;
    uint32_t first_fragment;
  };
  // Takes back what must not outlive a failure or Ctrl-C, unless keep() came first.
  class Rollback {
   public:
    ~Rollback() { run(); }
    // Hold off interrupts from the file's creation until this call.
    void remove_file(const std::string& name) { files_.push_back(name); }
    void cut_file(const std::string& name, int64_t size);
    void keep();
    bool is_settled() const { return settled_.load(); }
    void run();
    const std::vector<std::string>& files() const { return files_; }

   private:
    void run_on_interrupt();

    // Guarded by hold_off_interrupt().
    std::vector<std::string> files_;
    std::optional<std::pair<std::string, int64_t>> cut_;
    // Also read outside the hold, by the stream's own thread, to tell what a failure would cost.
    std::atomic<bool> settled_ = false;

    InterruptGuard guard_{InterruptStage::kArchive, [this] { run_on_interrupt(); }};
  };

  bool reports_loss() const;
  File& current_file() { return later_chunk_ ? later_chunk_ : first_file_; }
  File create(const std::string& name);
  void resume(int64_t position);
  void flush();
  void archive_fwrite(const void* bytes, size_t count);
  void dump_for_debugging(std::string_view bytes, int64_t offset, const char* suffix);
  void start_next_chunk();
  void require_written_length() const;
  void require_same_footing() const;
  void rewrite_c_block(int64_t csize);

  const OutputTarget target_;
  std::optional<engine::AesCtr> aes_;
  engine::StringBuffer buffer_;
  int64_t flushed_offset_;  // the stream offset of the buffer's first byte
  File first_file_;         // stays open for the commit
  int64_t first_file_end_;  // as a stream offset
  File later_chunk_;
  uint64_t chunk_bytes_ = 0;
  std::vector<std::pair<std::string, int64_t>> closed_chunks_;  // and the length that each was given
  bool has_unsynced_bytes_ = false;
  bool has_unsynced_names_ = false;
  int dump_count_ = 0;
  uint32_t crc32_ = 0;
  std::optional<OpenVersion> version_;
  std::string resumed_tail_;  // the last bytes before the resume position, as they were on disk
  Rollback rollback_;         // runs while the files are still locked
};

// Copies `count` bytes, or fewer when the input ends, and returns how many.
int64_t copy_archive_bytes(engine::Reader& in, engine::Writer& out, int64_t count);
