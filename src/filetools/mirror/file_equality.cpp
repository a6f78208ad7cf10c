/*
 * Compares two files by content, byte for byte or, for a large source under kFast, by three
 * samples. A file that cannot be opened is reported and, like a FileError thrown later, makes the
 * answer false, so a caller cannot tell unequal from unreadable.
 */
#include "filetools/mirror/file_equality.h"

#include "foundation/console.h"
#include "foundation/filesystem.h"

namespace mirror {
namespace {

constexpr int64_t kWindow = 1 << 16;
constexpr int64_t kSmallestSampledSource = 4 * kWindow;

// A link is not followed, nor a FIFO waited for: neither is the file that was judged.
ScannedFile open_or_report(const std::string& path, const char* message_number) {
  ScannedFile file(path, {});
  if (!file) {
    print_message("\n");
    print_message("%s ERR <%s> kind %d\n", message_number, path.c_str(), 1);
  }
  return file;
}

std::string read_window(const File& file, int64_t offset) {
  std::string window(kWindow, '\0');
  window.resize(file.read_at(window.data(), window.size(), offset));
  return window;
}

bool have_same_windows(const File& source, const File& destination) {
  const int64_t size = destination.size();
  // Keeps size - kWindow from going negative; a destination under 65536 bytes counts as unequal
  // even if the source begins with it.
  if (size < kWindow || size > source.size()) return false;
  // The offsets come from the destination's size, as the source may be longer: for 1,000,000 bytes
  // they are 0, 32768 and 934464.
  for (const int64_t offset : {int64_t{0}, kWindow / 2, size - kWindow}) {
    if (read_window(source, offset) != read_window(destination, offset)) return false;
  }
  return true;
}

}  // namespace

bool check_files_equal(const std::string& source, const std::string& destination, Comparison comparison) try {
  ScannedFile original = open_or_report(source, "27547:");
  if (!original) return false;
  ScannedFile copy = open_or_report(destination, "27555:");
  if (!copy) return false;
  if (comparison == Comparison::kFast && original.stamp().size >= kSmallestSampledSource) {
    return have_same_windows(original.file(), copy.file());
  }
  return original.stamp().size == copy.stamp().size && have_same_bytes(original.file(), copy.file());
} catch (const FileError&) {
  return false;
}

}  // namespace mirror
