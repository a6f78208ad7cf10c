/*
 * Reads an entry's bytes through one interface, whether they lie in memory, on standard input or
 * on disk. Opening, reading and rewinding report no error to the caller but set the entry's state
 * and error number, after which append_to delivers nothing more. The free functions turn that
 * state into messages and tally counts.
 */
#include "add/source_file.h"

#include <cerrno>

#include "foundation/filesystem.h"

namespace add {

SourceFile::SourceFile(Entry& entry) : entry_(entry) {
  entry.state = Entry::State::kRead;
  if (entry.source == Entry::Source::kMemory) {
    memory_ = *entry.memory;
    return;
  }
  if (entry.source == Entry::Source::kStandardInput) {
    input_ = File::standard_input();
    if (input_) return;
  } else {
    disk_.emplace(entry.path(), FileInfo{.device = entry.file().device, .inode = entry.file().inode}, entry.folder);
    if (*disk_) return;
  }
  // errno is saved at once, before another call can overwrite it.
  entry.error_number = errno;
  entry.state = ScannedFile::is_replaced(errno) ? Entry::State::kReplaced : Entry::State::kCannotOpen;
}

void SourceFile::read_again() {
  try {
    // Needs a file on disk, which a true has_changed guarantees.
    disk_->rewind();
  } catch (const FileError& error) {
    fail_reading(error);
  }
}

void SourceFile::fail_reading(const FileError& error) {
  entry_.state = Entry::State::kCannotRead;
  entry_.error_number = error.error_number();
}

size_t SourceFile::append_to(engine::StringBuffer& buffer, size_t count) {
  const size_t held = buffer.size();
  // Grows the buffer by the full count, reads straight into the new room and cuts off the rest.
  // With 100 bytes held, 4,096 wanted and 1,000 read, 1,100 remain.
  buffer.write(nullptr, count);
  const size_t got = entry_.failed() ? 0 : read(buffer.bytes() + held, count);
  buffer.truncate(held + got);
  return got;
}

size_t SourceFile::read(uint8_t* bytes, size_t count) {
  File* const file = disk_ ? &disk_->file() : input_ ? &input_ : nullptr;
  if (file == nullptr) {
    const size_t got = memory_.copy(reinterpret_cast<char*>(bytes), count);
    // The view itself is the read position: it shrinks with each read until it is empty.
    memory_.remove_prefix(got);
    return got;
  }
  try {
    return file->read(bytes, count);
  } catch (const FileError& error) {
    fail_reading(error);
    return 0;
  }
}

void report_failure(const char* message_number, const Entry& entry) {
  if (entry.state == Entry::State::kReplaced) return print_replaced_file(message_number, entry.path());
  // print_os_error is passed no number, so the saved one goes back into errno first.
  errno = entry.error_number;
  print_os_error(message_number, entry.path());
}

void count_failure(Tally& tally, const Entry& entry) {
  if (entry.state == Entry::State::kReplaced) {
    ++tally.unsteady_files;
  } else {
    ++tally.error_count;
  }
  // Unreadable content makes the whole add end with the error status, however few files are
  // concerned.
  tally.is_faulty |= entry.state == Entry::State::kCannotRead;
}

void report_changed_file(const char* message_number, const Entry& entry) {
  print_changed_file(message_number, entry.path());
}

}  // namespace add
