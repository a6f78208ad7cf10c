/*
 * Writes extracted files to disk, or their bytes to an output stream, from the pieces that the
 * workers deliver. DiskSink::place creates or opens the file, writes the piece at its offsets and
 * adds it to `placed`; the worker that brings in the last piece sets length, date and mode. Files
 * created anew are listed in UnfinishedFiles until they are finished, so that a failed write or a
 * stopped run can delete partial ones. Once a file has failed, its later pieces are dropped.
 */
#include "extract/disk_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>

#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace extract {

namespace {

void trace_write(const PlannedFile& file, int64_t offset, int64_t size) {
  print_message("17716: OFFSET-WRITE   %19s  size  %12s %s\n", format_thousands(offset).c_str(),
                format_thousands(size).c_str(), file.stored_name->c_str());
  print_debug3("58997: KA +++ seek offset %21s write %12s\n", format_thousands(offset).c_str(),
               format_thousands(size).c_str());
}

// Returns the offset behind the last byte written.
int64_t write_runs(const File& output, const PlannedFile& file, std::span<const Run> runs, const BlockReader& block) {
  // A run of 50 bytes at offset 100 with 3 repeats is written at 100, 150 and 200, and end becomes
  // 250. Zeros are skipped and leave a hole that reads as zeros; a piece of zeros alone returns 0.
  int64_t end = 0;
  for (const Run& run : runs) {
    const std::string_view bytes = block.fragments(run.first_id, run.count);
    if (is_all_zeros(bytes)) continue;
    end = run.offset;
    for (uint32_t i = 0; i < run.repeats; ++i, end += std::ssize(bytes)) {
      if (g_debug2) trace_write(file, end, std::ssize(bytes));
      output.write_at(bytes.data(), bytes.size(), end);
    }
  }
  return end;
}

}  // namespace

int64_t restorable_attr(int64_t attr, const std::string& path) {
  constexpr mode_t kSetId = S_ISUID | S_ISGID;
  const std::optional<mode_t> mode = permissions_of(attr);
  if (!mode || (*mode & kSetId) == 0 || geteuid() != 0) return attr;
  print_naming({path}, "17462: %s: its set-uid and set-gid bits are not restored, as root would own it\n",
               path.c_str());
  // The mode lies 8 bits up in attr: 04755 comes back as 0755, and the rest of attr is unchanged.
  return attr & ~(static_cast<int64_t>(kSetId) << 8);
}

void DiskSink::place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) {
  PlannedFile& file = *piece.file;
  if (file.failed) return;
  // A piece that holds the whole file has no rival, so the file is created without the lock that
  // open takes.
  File output = piece.fragments == file.fragment_count() ? create(file, worker) : open(file, worker);
  if (!output) {
    print_os_error("17451", file.output.path);
    file.failed = true;
    return;
  }
  try {
    const int64_t end = g_zero ? 0 : write_runs(output, file, runs, block);
    // A piece counts only once it is closed, so whoever counts the last one knows that all the others are written.
    if (file.placed + piece.fragments == file.fragment_count()) {
      complete(output, file, end);
      file.placed += piece.fragments;
      return;
    }
    // Pieces of 6 and 4 out of 10 fragments that arrive together may both see placed = 0 above,
    // and both close. The addition that reaches 10 then picks one of them to reopen and complete
    // the file.
    output.close();
    if ((file.placed += piece.fragments) < file.fragment_count()) return;
    output = reopen(file, worker);
    if (!output) throw FileError("reopen", file.output.path, errno);
    complete(output, file, end);
  } catch (const FileError& error) {
    report_write_failure(file, error);
  }
}

File DiskSink::create(PlannedFile& file, size_t worker) {
  print_debug2("17544: MAKEPATH:%s\n", file.output.path.c_str());
  // A file with a stored mode is private until finish sets that mode; for others the umask
  // decides.
  const mode_t mode = permissions_of(file.entry->attr) ? 0600 : 0666;
  // This file is not listed in unfinished_, so a failure does not delete it.
  if (file.truncates) return cursors_[worker].open(file.output, O_WRONLY | O_CREAT | O_TRUNC, mode);
  return unfinished_.create(file,
                            [&] { return cursors_[worker].open(file.output, O_WRONLY | O_CREAT | O_EXCL, mode); });
}

// For a file whose pieces lie in several blocks, and may arrive at the same time.
File DiskSink::open(PlannedFile& file, size_t worker) {
  {
    const std::lock_guard lock(creation_locks_[file.number % creation_locks_.size()]);
    // The first worker creates the file; others wait here and then reopen it. Without the lock two
    // could try to create it, and O_EXCL would fail the second.
    if (!file.created) {
      File output = create(file, worker);
      file.created = static_cast<bool>(output);
      return output;
    }
  }
  return reopen(file, worker);
}

File DiskSink::reopen(const PlannedFile& file, size_t worker) { return cursors_[worker].open(file.output, O_WRONLY); }

// Extends the file over zeros that were skipped at its end. This has to precede finish, as a
// change of length would alter the date.
void DiskSink::complete(File& output, const PlannedFile& file, int64_t known_length) {
  // -zero leaves files empty; with -debug they get their size.
  if (known_length < file.size() && (!g_zero || g_debug)) output.truncate(file.size());
  finish(output, file);
}

void DiskSink::finish(File& output, const PlannedFile& file) {
  // Some file systems have no modes; the content is what counts.
  output.set_date_and_mode(file.entry->date, restorable_attr(file.entry->attr, file.output.path));
  output.close();
  // Comes last: until the file is closed, a stopped run still has to delete it.
  unfinished_.forget(file);
}

bool DiskSink::write_whole(File& output, PlannedFile& file, std::string_view content) {
  try {
    output.write(content);
    finish(output, file);
    return true;
  } catch (const FileError& error) {
    report_write_failure(file, error);
    return false;
  }
}

void DiskSink::report_write_failure(PlannedFile& file, const FileError& error) {
  write_failed_ = true;
  // Several workers may fail on one file; the exchange lets just the first report it and remove
  // it.
  if (file.failed.exchange(true)) return;
  print_message("%s\n", error.what());
  count_written_bytes(std::max<int64_t>(file.size(), 1), 0);
  unfinished_.remove(file);
}

int DiskSink::withdraw_dates(std::span<const PlannedFile* const> files) {
  FolderCursor cursor;
  int failures = 0;
  for (const PlannedFile* file : files) {
    const int64_t stored = decimal_date_to_unix(file->entry->date);
    const int64_t now = time(nullptr);
    const File output = cursor.open(file->output, O_RDONLY | O_NONBLOCK);
    // With a stored time of 1000 and a clock at 1000 the file gets 999, otherwise the present
    // time. Either way it cannot pass for the stored version by its date.
    if (output && output.set_date_and_mode(unix_to_decimal_date(now != stored ? now : now - 1), 0)) continue;
    print_os_error("47216", file->output.path);
    ++failures;
  }
  return failures;
}

void UnfinishedFiles::forget(const PlannedFile& file) {
  Shard& shard = shard_of(file);
  const std::lock_guard lock(shard.lock);
  shard.names.erase(&file);
}

// Ctrl-C, whose housekeeping holds the console, may wait for the lock: no message while it is held.
void UnfinishedFiles::remove(const PlannedFile& file) {
  std::string failed;
  {
    Shard& shard = shard_of(file);
    const std::lock_guard lock(shard.lock);
    const auto unfinished = shard.names.find(&file);
    if (unfinished == shard.names.end()) return;
    if (!FolderCursor().remove(unfinished->second)) failed = unfinished->second.path;
    // Dropped from the list even when the deletion failed, so remove_all does not try it again.
    shard.names.erase(unfinished);
  }
  if (!failed.empty()) print_os_error("47215", failed);
}

void UnfinishedFiles::add(const PlannedFile& file) {
  Shard& shard = shard_of(file);
  const std::lock_guard lock(shard.lock);
  shard.names.emplace(&file, file.output);
}

// Other threads may still be writing: what they write is no longer found under the name.
void UnfinishedFiles::remove_all() {
  // Raised before the wait for creating_: in the other order a creation could start in between and
  // miss the sweep below.
  stopping_ = true;
  while (creating_ > 0) std::this_thread::yield();
  FolderCursor cursor;
  for (Shard& shard : shards_) {
    const std::lock_guard lock(shard.lock);
    for (const auto& [file, name] : shard.names) {
      if (!cursor.remove(name)) print_os_error("47215", name.path);
    }
    shard.names.clear();
  }
}

void StdoutSink::place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t) {
  for (const Run& run : runs) {
    // Writes in sequence, zeros included, and ignores run.offset, so the pieces must arrive in
    // file order.
    for (uint32_t i = 0; i < run.repeats && !g_zero; ++i) output_.write(block.fragments(run.first_id, run.count));
  }
  if ((piece.file->placed += piece.fragments) == piece.file->fragment_count()) output_.close();
}

}  // namespace extract
