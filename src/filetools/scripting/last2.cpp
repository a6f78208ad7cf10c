// last2: whether the last two lines of a log begin with the same word, such as a hash.

#include <algorithm>
#include <utility>

#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/text.h"

namespace {

constexpr size_t kLongestLine = 65535;  // a longer one counts as several

// Hands on each line with its line end. Throws FileError.
template <typename Consumer>
void for_each_line(const File& file, Consumer consume) {
  // The block is as long as the longest line, so a line that is cut off by its end fits whole into
  // the next read.
  std::string block(kLongestLine, '\0');
  int64_t offset = 0;
  while (const size_t count = file.read_at(block.data(), block.size(), offset)) {
    std::string_view rest(block.data(), count);
    // Each turn hands on one line and then drops it from the view; what remains has no line end.
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1)) {
      consume(std::string(rest.substr(0, end + 1)));
    }
    // An unfinished line is read again at the start of the next block, unless it fills this one.
    const bool fills_block = rest.size() == count;
    if (fills_block) consume(std::string(rest));
    // After "ab\ncd" the offset moves on by 3, not 5, and the next read starts at "cd". At the end
    // of the file that read holds nothing else, so "cd" fills it and is handed on as the last
    // line, without a line end.
    offset += static_cast<int64_t>(fills_block ? count : count - rest.size());
  }
}

int count_lines(const File& file) {
  int count = 0;
  // The count goes up inside the arguments of the debug call. This works without -debug3 too, as
  // print_debug3 is a function and its arguments are evaluated before it decides to print nothing.
  for_each_line(file, [&](const std::string& line) { print_debug3("83856: %08d %s", count++, line.c_str()); });
  return count;
}

struct LastLines {
  std::string previous;
  std::string last;
};

// A second pass over the file; line_count only serves the debug output.
LastLines read_last_lines(const File& file, int line_count) {
  LastLines lines;
  int number = 0;
  for_each_line(file, [&](std::string line) {
    if (++number < line_count) print_debug3("83868: %08d %08d %s", number - 1, line_count, line.c_str());
    // Moves the last line into previous and the new one into its place: after A, B and C they hold
    // B and C.
    lines.previous = std::exchange(lines.last, std::move(line));
  });
  return lines;
}

// Blanks in place of line ends keep each line on one row of the output.
std::string without_line_ends(const std::string& line) { return replace_all(replace_all(line, "\r", " "), "\n", " "); }

// Ends at the first character that is neither digit nor letter, and ignores case: "AB12  file"
// gives "ab12". A line that starts with a blank gives an empty word.
std::string leading_word(const std::string& line) {
  const auto end = std::ranges::find_if_not(line, [](char c) { return is_digit(c) || is_letter(c); });
  return lower_copy({line.begin(), end});
}

bool begin_alike(const LastLines& lines) {
  print_message("83876:      |%s\n", without_line_ends(lines.previous).c_str());
  print_message("83877:      |%s\n", without_line_ends(lines.last).c_str());
  const std::string previous = leading_word(lines.previous), last = leading_word(lines.last);
  print_message("83896: n-1  |%s|\n", previous.c_str());
  print_message("83897: last |%s|\n", last.c_str());
  // Without the first test two lines that both start with a blank would count as alike, by their
  // empty words.
  return !last.empty() && last == previous;
}

}  // namespace

int Archiver::last2() {
  if (files.size() != 1) {
    print_message("83823: last2 require 1 file \n");
    return kStatusError;
  }
  if (!fileexists(files[0])) {
    print_naming({files[0]}, "83851: The file does not exist: %s\n", files[0].c_str());
    return kStatusError;
  }
  const File file = freadopen(files[0]);
  if (!file) {
    print_message("83861: guru cannot open the file\n");
    return kStatusError;
  }
  // The lines are counted first, since a file with fewer than two has no pair to compare. The
  // second pass needs no rewind, as the reads name their offsets.
  const int line_count = count_lines(file);
  if (line_count < 2) {
    print_message("84630: GURU running fgets\n");
    return kStatusError;
  }
  return begin_alike(read_last_lines(file, line_count)) ? kStatusOk : kStatusError;
}
