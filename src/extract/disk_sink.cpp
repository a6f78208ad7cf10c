#include "extract/disk_sink.h"

#include <fcntl.h>

#include <cerrno>

#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/interrupt.h"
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

void DiskSink::place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) {
  PlannedFile& file = *piece.file;
  if (file.failed) return;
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
  const mode_t mode = permissions_of(file.entry->attr) ? 0600 : 0666;
  // Between the creation and its record, Ctrl-C would miss the file.
  const auto hold = hold_off_interrupt();
  File output = cursors_[worker].open(file.output, O_WRONLY | O_CREAT | (file.truncates ? O_TRUNC : O_EXCL), mode);
  if (!output || file.truncates) return output;
  unfinished_.emplace(&file, file.output);
  if (!guard_) guard_.emplace(InterruptStage::kTemporaryFiles, [this] { remove_all_unfinished(); });
  return output;
}

// For a file whose pieces lie in several blocks, and may arrive at the same time.
File DiskSink::open(PlannedFile& file, size_t worker) {
  {
    const std::lock_guard lock(creation_locks_[file.number % creation_locks_.size()]);
    if (!file.created) {
      File output = create(file, worker);
      file.created = static_cast<bool>(output);
      return output;
    }
  }
  return reopen(file, worker);
}

File DiskSink::reopen(const PlannedFile& file, size_t worker) { return cursors_[worker].open(file.output, O_WRONLY); }

void DiskSink::complete(File& output, const PlannedFile& file, int64_t known_length) {
  // -zero leaves files empty; with -debug they get their size.
  if (known_length < file.size() && (!g_zero || g_debug)) output.truncate(file.size());
  finish(output, file);
}

void DiskSink::finish(File& output, const PlannedFile& file) {
  // Some file systems have no modes; the content is what counts.
  output.set_date_and_mode(file.entry->date, file.entry->attr);
  output.close();
  const auto hold = hold_off_interrupt();
  unfinished_.erase(&file);
}

void DiskSink::remove_unfinished(const PlannedFile& file) {
  const auto hold = hold_off_interrupt();
  const auto unfinished = unfinished_.find(&file);
  if (unfinished == unfinished_.end()) return;
  FolderCursor cursor;
  if (!cursor.remove(unfinished->second)) print_os_error("47215", unfinished->second.path);
  unfinished_.erase(unfinished);
}

// Other threads may still be writing: what they write is no longer found under the name.
void DiskSink::remove_all_unfinished() {
  FolderCursor cursor;
  for (const auto& [file, name] : unfinished_) {
    if (!cursor.remove(name)) print_os_error("47215", name.path);
  }
  unfinished_.clear();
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
  if (file.failed.exchange(true)) return;
  print_raw(std::string(error.what()) + "\n");
  count_written_bytes(std::max<int64_t>(file.size(), 1), 0);
  remove_unfinished(file);
}

void StdoutSink::place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t) {
  for (const Run& run : runs) {
    for (uint32_t i = 0; i < run.repeats && !g_zero; ++i) output_.write(block.fragments(run.first_id, run.count));
  }
  if ((piece.file->placed += piece.fragments) == piece.file->fragment_count()) output_.close();
}

}  // namespace extract
