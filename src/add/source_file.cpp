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
  file_ = entry.source == Entry::Source::kStandardInput ? File::standard_input() : File::open_read(entry.path());
  if (!file_) {
    entry.state = Entry::State::kCannotOpen;
    entry.error_number = errno;
  }
}

size_t SourceFile::append_to(engine::StringBuffer& buffer, size_t count) {
  const size_t held = buffer.size();
  buffer.write(nullptr, count);
  const size_t got = entry_.failed() ? 0 : read(buffer.bytes() + held, count);
  buffer.truncate(held + got);
  return got;
}

size_t SourceFile::read(uint8_t* bytes, size_t count) {
  if (!file_) {
    const size_t got = memory_.copy(reinterpret_cast<char*>(bytes), count);
    memory_.remove_prefix(got);
    return got;
  }
  try {
    return file_.read(bytes, count);
  } catch (const FileError& error) {
    entry_.state = Entry::State::kCannotRead;
    entry_.error_number = error.error_number();
    return 0;
  }
}

void report_failure(const char* message_number, const Entry& entry) {
  errno = entry.error_number;
  print_os_error(message_number, entry.path());
}

}  // namespace add
