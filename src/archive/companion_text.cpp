/*
 * Reads and writes the small text files beside an archive. The reading side never throws for a
 * file that fails to read: it prints a message and returns an empty line, which the signature
 * check then treats as a mismatch. Writing reports its own failures as false.
 */
#include "archive/companion_text.h"

#include <fcntl.h>

#include <algorithm>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace {

constexpr size_t kLongestLine = 65536;

// Empty when nothing can be read.
std::string read_start(File& file) {
  std::string start(kLongestLine, '\0');
  try {
    // Cut to what was read, or the rest of the buffer would stay as NULs.
    start.resize(file.read(start.data(), start.size()));
  } catch (const FileError&) {
    start.clear();
  }
  return start;
}

}  // namespace

std::string read_first_line(const std::string& path) {
  if (path.empty()) return "";
  print_debug("63074: getting first line  %s\n", path.c_str());
  if (!path_exists(path)) {
    print_message("63080: File not found %s\n", path.c_str());
    return "";
  }
  File file = open_own_file(path, O_RDONLY);
  if (!file) {
    print_message("63089: Cannot open file\n");
    return "";
  }
  std::string line = read_start(file);
  if (line.empty()) {
    print_message("63097: failed reading first line\n");
    return "";
  }
  if (const size_t end = line.find('\n'); end != std::string::npos) line.resize(end + 1);
  // Text ends at a NUL too. Without one, find() gives npos, the largest value, and the size stays
  // as it is.
  line.resize(std::min(line.size(), line.find('\0')));
  if (line.empty()) print_message("63106: first line empty\n");
  return line;
}

bool check_first_line(const std::string& path, std::string_view signature) {
  const std::string line = read_first_line(path);
  if (line.empty()) {
    print_message("63118: first line empty\n");
    return false;
  }
  if (contains(line, signature)) return true;
  print_message("63123: File does not seems by kelvarium %s\n", line.c_str());
  return false;
}

std::string leading_hex(std::string_view text) {
  // "3Fa9 name" gives "3fa9"; text that starts with anything else gives an empty string.
  return lower_copy(std::string_view(text.begin(), std::ranges::find_if_not(text, is_hex_digit)));
}

std::string companion_name(const std::string& file, std::string_view suffix) {
  return extract_path(file) + extract_name_noext(file) + std::string(suffix);
}

bool write_text_file(const std::string& name, std::string_view text, TextMode mode) {
  File file = open_own_file(name, O_WRONLY | O_CREAT | (mode == TextMode::kAppend ? O_APPEND : O_TRUNC));
  if (!file) return false;
  try {
    file.write(text);
    // Syncing and closing stay inside the try, since a write can fail as late as here.
    file.sync();
    file.close();
  } catch (const FileError&) {
    return false;
  }
  return true;
}
