#pragma once

#include <cstddef>
#include <string_view>

#include "add/entry.h"
#include "engine/streams.h"
#include "foundation/file.h"

namespace add {

// The content of an entry, wherever it comes from. A failure is recorded in the entry, and ends the content.
class SourceFile {
 public:
  explicit SourceFile(Entry& entry);

  // Appends `count` bytes, or fewer at the end, and returns how many.
  size_t append_to(engine::StringBuffer& buffer, size_t count);

 private:
  size_t read(uint8_t* bytes, size_t count);

  Entry& entry_;
  File file_;
  std::string_view memory_;
};

// Prints why the entry has failed.
void report_failure(const char* message_number, const Entry& entry);

}  // namespace add
