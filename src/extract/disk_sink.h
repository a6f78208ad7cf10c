#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "extract/folder_cursor.h"
#include "extract/workers.h"
#include "foundation/interrupt.h"

namespace extract {

// The files that a DiskSink has created and not finished, which Ctrl-C removes. No creation waits for another: the
// housekeeping refuses new ones and lets those under way end.
class UnfinishedFiles {
 public:
  // `open` creates the file. Once the housekeeping has begun, nothing is created and the File is closed, with EINTR.
  template <typename Open>
  File create(const PlannedFile& file, Open open) {
    std::call_once(guarded_, [this] { guard_.emplace(InterruptStage::kTemporaryFiles, [this] { remove_all(); }); });
    const Creation creation(creating_);
    if (stopping_) {
      errno = EINTR;
      return {};
    }
    File output = open();
    if (output) add(file);
    return output;
  }
  // Once it is finished.
  void forget(const PlannedFile& file);
  // From the disk too.
  void remove(const PlannedFile& file);

 private:
  // Counts a creation while it is under way.
  class Creation {
   public:
    explicit Creation(std::atomic<int>& count) : count_(count) { ++count_; }
    ~Creation() { --count_; }
    Creation(const Creation&) = delete;
    Creation& operator=(const Creation&) = delete;

   private:
    std::atomic<int>& count_;
  };

  // A plan may be gone before its files are finished, so the names are copies.
  struct Shard {
    std::mutex lock;  // guards names
    std::unordered_map<const PlannedFile*, OutputName> names;
  };

  Shard& shard_of(const PlannedFile& file) { return shards_[file.number % shards_.size()]; }
  void add(const PlannedFile& file);
  void remove_all();

  std::atomic<int> creating_ = 0;
  std::atomic<bool> stopping_ = false;
  std::array<Shard, 64> shards_;  // so that workers seldom wait for each other
  std::once_flag guarded_;
  std::optional<InterruptGuard> guard_;  // from the first creation on, when there is something to undo
};

// The attribute word to give a restored file. Owners are not stored, so what root restores is root's: its set-uid and
// set-gid bits, which would lend root's rights to whoever runs it, are dropped, and the file is named.
int64_t restorable_attr(int64_t attr, const std::string& path);

// Writes the planned files, any number at once. A file is created exclusively and stays private until its last piece
// gives it its size, date and mode. Runs of zeros become holes. A failure is reported, and fails only its file.
//
// No file that it created is left unfinished by a failure to write or by Ctrl-C: it is removed. Those that lack
// pieces because the archive is damaged stay, incomplete and without their date, as do those that withdraw_dates is
// given. An old file that is written over
// is never removed.
class DiskSink final : public Sink {
 public:
  explicit DiskSink(size_t threads) : cursors_(std::max<size_t>(threads, 1)) {}

  void place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) override;

  // The steps of writing a file in one go. `create` returns a closed File on failure, with the reason in errno.
  File create(PlannedFile& file, size_t worker = 0);
  // Throws FileError.
  void finish(File& output, const PlannedFile& file);
  // Writes and finishes; false after report_write_failure.
  bool write_whole(File& output, PlannedFile& file, std::string_view content);
  void report_write_failure(PlannedFile& file, const FileError& error);
  // For files that were finished but are not what was stored: a date unlike the stored one makes every later run
  // name them, where a run that finds the stored size and date skips a file. Their bytes stay. Returns the failures.
  static int withdraw_dates(std::span<const PlannedFile* const> files);

  // Whether bytes were lost on their way to the disk, which is worse than a file that is missing.
  bool write_failed() const { return write_failed_; }

 private:
  File open(PlannedFile& file, size_t worker);
  File reopen(const PlannedFile& file, size_t worker);
  void complete(File& output, const PlannedFile& file, int64_t known_length);

  std::vector<FolderCursor> cursors_;  // by worker
  std::array<std::mutex, 64> creation_locks_;
  std::atomic<bool> write_failed_ = false;
  UnfinishedFiles unfinished_;
};

// Writes the plan's one file to standard output, whose runs must come in order: use one worker.
class StdoutSink final : public Sink {
 public:
  void place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) override;
  bool stops_at_damage() const override { return true; }

 private:
  File output_ = File::standard_output();
};

}  // namespace extract
