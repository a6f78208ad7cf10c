#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "add/entry.h"
#include "add/tally.h"
#include "engine/streams.h"
#include "foundation/file.h"
#include "foundation/filesystem.h"

namespace add {

// The content of an entry, wherever it comes from. A failure is recorded in the entry, and ends the content.
class SourceFile {
 public:
  explicit SourceFile(Entry& entry);

  // Appends `count` bytes, or fewer at the end, and returns how many.
  size_t append_to(engine::StringBuffer& buffer, size_t count);
  // Whether a file on disk was written to since it was opened, or last read again.
  bool has_changed() const { return disk_ && !disk_->is_unchanged(); }
  // Back to the start of a file on disk, to read it once more.
  void read_again();

 private:
  size_t read(uint8_t* bytes, size_t count);
  void fail_reading(const FileError& error);

  Entry& entry_;
  std::optional<ScannedFile> disk_;
  File input_;
  std::string_view memory_;
};

// Prints why the entry has failed.
void report_failure(const char* message_number, const Entry& entry);
// Counts a failed entry in the tally.
void count_failure(Tally& tally, const Entry& entry);
// Names an entry that was stored as read, though it changed while read twice over.
void report_changed_file(const char* message_number, const Entry& entry);

}  // namespace add
