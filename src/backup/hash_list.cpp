/*
 * Turns the text of a backup's hash list into ListedPart records, and takes the original name out
 * of its header. read_hash_list checks the file and its signature, loads the lines and hands them
 * to parse_lines, which picks the rows that -range selects, has parse_part_line cut up each one
 * and sorts the result by part number. Fields walks along one line from the left. A piece of a
 * selected line that does not fit refuses the whole list, not just its row.
 */
#include "backup/hash_list.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "archive/backup_files.h"
#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "options/options.h"

namespace backup {
namespace {

// The fixed pieces of a part line alone come to 40: 32 hash digits, a space, "|[", "] <" and "> ",
// or 32 + 1 + 2 + 3 + 2. The header must be this long too.
constexpr size_t kShortestLine = 40;
constexpr size_t kHashDigits = 32;

// Consumes a line from the left.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}

  template <typename Predicate>
  std::string take_while(Predicate predicate) {
    std::string field(rest_.begin(), std::ranges::find_if_not(rest_, predicate));
    rest_.remove_prefix(field.size());
    return field;
  }
  // Leaves `end` itself for the skip that follows. When the line has no `end`, all of it is
  // consumed and that skip fails.
  std::string take_until(char end) {
    return take_while([end](char c) { return c != end; });
  }
  bool skip(std::string_view text) {
    if (!rest_.starts_with(text)) return false;
    rest_.remove_prefix(text.size());
    return true;
  }
  std::string rest() const { return std::string(rest_); }

 private:
  // Only a view: the line must outlive the Fields.
  std::string_view rest_;
};

std::nullopt_t refuse(const char* message) {
  print_message("%s\n", message);
  return std::nullopt;
}

std::optional<ListedPart> parse_part_line(std::string_view line) {
  Fields fields(line);
  ListedPart part;
  part.hash = lower_copy(fields.take_while([](char c) { return is_letter(c) || is_digit(c); }));
  print_debug3("84128: The hash |%s|\n", part.hash.c_str());
  if (part.hash.size() != kHashDigits) return refuse("84131: Hash length not good");
  if (!fields.skip(" ")) return refuse("84131: Space not found");

  // The call also moves past the text, which is not kept. Without it the next skip would meet the
  // text instead of "|[" and refuse the line.
  print_debug3("84153: The txt <<%s>>\n", fields.take_until('|').c_str());
  if (!fields.skip("|[")) return refuse("84161: File len marker KO");
  const std::string size = keep_digits(fields.take_until(']'));
  print_debug3("84173: filesize |%s|\n", size.c_str());
  part.size = std::strtoll(size.c_str(), nullptr, 10);

  if (!fields.skip("] <")) return refuse("84336: < KO");
  part.quick = lower_copy(fields.take_while(is_hex_digit));
  print_debug3("84357: the quickhash |%s|\n", part.quick.c_str());
  if (!fields.skip("> ")) return refuse("84185: Space filename KO");

  // Whatever remains is the name, so it may hold spaces, bars and brackets.
  part.name = fields.rest();
  print_debug3("84191: The filename <<%s>>\n", part.name.c_str());
  part.number = backup_part_number(part.name);
  print_debug3("84712: zpaq piece %s\n", format_thousands(part.number).c_str());
  return part;
}

// The header is row 0.
struct RowRange {
  int from;
  int to;

  bool holds(int row) const { return row >= from && row <= to; }
};

// Row 1 is the lowest, which keeps the header from being parsed as a part. An end of 0, before the
// start or past the last row means the last row: of 10 rows, 3 to 5 stays so, and 3 to 20 becomes
// 3 to 10.
RowRange select_rows(int rows) {
  const int from = std::max(g_rangefrom, 1);
  const int to = g_rangeto >= from && g_rangeto <= rows ? g_rangeto : rows;
  if (g_rangefrom != 0) print_message("84578: Rangefrom %08d\n", g_rangefrom);
  if (g_rangeto != 0) print_message("84579: Rangeto   %08d\n", g_rangeto);
  print_message("84190: Rows in backup %08d from %08d to %08d\n", rows, from, to);
  return {from, to};
}

bool is_long_enough(const std::string& line) {
  print_debug3("84272: line %s\n", line.c_str());
  if (line.size() >= kShortestLine) return true;
  print_message("84446: getted a too small line |%s| |%s|\n", format_thousands(std::ssize(line)).c_str(), line.c_str());
  return false;
}

std::optional<HashList> parse_lines(const std::vector<std::string>& lines) {
  const int rows = static_cast<int>(lines.size()) - 1;
  const RowRange range = select_rows(rows);
  HashList list{.uses_xxh3 = contains(lines[0], "|XXH3|")};
  if (list.uses_xxh3) print_message("85303: Enabling XXH3 (in reading) hasher\n");
  for (int row = 0; row <= rows; ++row) {
    // Comes before the range test, so a short line refuses the list even when -range leaves it
    // out.
    if (!is_long_enough(lines[row])) return std::nullopt;
    if (!range.holds(row)) continue;
    std::optional<ListedPart> part = parse_part_line(lines[row]);
    if (!part) return std::nullopt;
    if (part->number < 0) {
      print_naming({part->name}, "84703: Houston thefilename is not ok %s\n", part->name.c_str());
    } else {
      list.parts.push_back(std::move(*part));
    }
  }
  // Stable, so of two lines with the same number the one listed later stays behind; the merge
  // searches from the back to find it first.
  std::ranges::stable_sort(list.parts, {}, &ListedPart::number);
  return list;
}

}  // namespace

std::optional<HashList> read_hash_list(const std::string& path) {
  print_naming({path}, "84040: Loading backupfile... %s\n", path.c_str());
  if (!fileexists(path)) return refuse("84044: backup file does not exists");
  if (!check_first_line(path, kBackupListSignature)) return refuse("84097: File does not seems kelvarium's backup");
  const std::optional<std::vector<std::string>> lines = readfiletoarray(path, Keeper::kRun);
  if (!lines || lines->empty()) return refuse("83861: guru cannot open the backup");
  return parse_lines(*lines);
}

std::string read_original_name(const std::string& path) {
  const std::string header = read_first_line(path);
  print_debug3("90192: First row %s\n", header.c_str());
  const size_t bar = header.rfind('|');
  if (bar == std::string::npos || bar < 2) return "";
  print_debug3("90199: lastpipe %08zu\n", bar);
  std::string name = trim_whitespace(header.substr(bar + 1));
  print_debug("90203: originalname |%s|\n", name.c_str());
  return name;
}

}  // namespace backup
