/*
 * Writes and reads two text formats for digests: rows that begin with a bar, and the
 * comma-separated lists of hashdeep. Both readers take the text apart with a Cursor, whose pieces
 * are views into that text, and append one ListedFile for each row. A row with a bar names its own
 * algorithm, while a hashdeep list names one for all rows in its second line, so its header must
 * be read first. read_hash_list can return false after it has appended rows, and these stay in the
 * caller's vector.
 */
#include "filetools/hashlists/list_formats.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

namespace hashlists {
namespace {

// Four percent signs and a blank. It is appended and compared as plain text and must not be used
// as a format, where each pair would shrink to one sign.
constexpr std::string_view kHashdeepMark = "%%%% ";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Takes a text apart from the front. Past its end, every piece is empty.
class Cursor {
 public:
  // Keeps only a view, so the text must outlive the cursor and all its pieces. A copy moves on its
  // own and leaves the first cursor where it was.
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool at_end() const { return rest_.empty(); }

  std::string_view take(size_t count) {
    // substr cuts the count down to what is left, so npos takes everything. The next line must use
    // the size of the piece, since removing more than there is would be undefined.
    const std::string_view piece = rest_.substr(0, count);
    rest_.remove_prefix(piece.size());
    return piece;
  }
  // With its line end.
  std::string_view take_line() { return take(std::min(rest_.find('\n'), rest_.size()) + 1); }
  // Stops before the line end and leaves it in the rest.
  std::string_view take_name() { return take(rest_.find_first_of("\r\n")); }
  // These two also drop the separator that follows.
  std::string_view take_field(std::string_view separator) {
    // Without the separator the field is all that is left, and the fields after it are empty.
    return take_before(rest_.find(separator), separator.size());
  }
  // The one character after the run is dropped whatever it is: with is_digit, "12,ab" gives "12"
  // and leaves "ab".
  std::string_view take_run(bool (*accepts)(char)) {
    return take_before(std::ranges::find_if_not(rest_, accepts) - rest_.begin(), 1);
  }

 private:
  std::string_view take_before(size_t count, size_t separator_size) {
    const std::string_view piece = take(count);
    take(separator_size);
    return piece;
  }

  std::string_view rest_;
};

// 0 without digits, or with too many.
// A progress line ends in '\r' alone, so in the -output copy the next row continues its line.
std::string_view without_progress(std::string_view line) {
  // Takes the last match, so several progress lines before a row all go. The '\r' of a "\r\n" line
  // end does not match, as no bar follows it.
  const size_t end = line.rfind("\r|");
  return end == std::string_view::npos ? line : line.substr(end + 1);
}

// An editor may have indented the rows, or saved the list with a byte-order mark; a row must not be lost to that.
std::string_view without_leading_blanks(std::string_view line) {
  // Without the minimum, a line of nothing but blanks would ask substr for a start past its end,
  // which throws.
  return line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
}

// From "|MD5: 0A1B [  1.024]     |a.txt" this takes "MD5", "0A1B", the size 1024 and "a.txt". The
// mark for duplicates, between the bracket and the bar, is skipped. The name is all that follows
// that bar, so it may contain bars and brackets itself.
ListedFile parse_list_row(Cursor line) {
  ListedFile row;
  line.take(1);
  row.algorithm = line.take_field(":");
  line.take(1);
  row.digest = line.take_field(" [");  // an ENTROPY figure begins with blanks
  // Drops the padding and the thousands separators before the number is read.
  row.size = leading_number(keep_digits(line.take_field("]")));
  line.take_field("|");
  row.name = line.take_name();
  return row;
}

// The name comes last and is not split, so it may contain commas: "12,ab,my,file.txt" gives 12,
// "AB" and "my,file.txt".
ListedFile parse_hashdeep_row(Cursor line, const std::string& algorithm) {
  ListedFile row{.algorithm = algorithm};
  row.size = leading_number(line.take_run(is_digit));
  row.digest = to_upper(line.take_run(is_hex_digit));
  row.name = line.take_name();
  if (g_debug3) {
    print_message("63127: myfilesize %ld\n", row.size);
    print_message("63127: myfilealgo %s\n", row.algorithm.c_str());
    print_message("63127: myfilehash %s\n", row.digest.c_str());
    print_message("63127: myfiles    %s\n", row.name.c_str());
    print_message("63135: Pushed\n");
  }
  return row;
}

// Says what is wrong with the lines before the column names; empty when nothing is.
std::string objection_to_heading(std::string_view first, std::string_view second) {
  // The first line only has to exist and not begin with a NUL; its wording is not compared.
  if (first.empty()) return "60359: failed reading first line";
  if (first.front() == '\0') return "60364: first line empty";
  if (second.empty()) return "60370: failed reading second line";
  if (second.front() == '\0') return "60371: second line empty";
  // Keeps the loop below in range, and also the cut after the mark in read_hashdeep_header.
  if (second.size() <= kHashdeepMark.size()) return format_text("60383: second line too short %zu", second.size());
  for (size_t i = 0; i < kHashdeepMark.size(); ++i) {
    if (second[i] != kHashdeepMark[i])
      return format_text("60372: second line char %zu not %s", i, kHashdeepMark[i] == '%' ? "%" : "space");
  }
  return "";
}

// The hasher's name for a hashdeep column; null for a column that cannot be checked.
const char* algorithm_of_column(std::string_view column) {
  // Returns literals, so the pointer stays valid for good.
  if (column == "md5") return "md5";
  if (column == "sha1" || column == "sha-1") return "sha-1";
  if (column == "sha256" || column == "sha-256") return "sha-256";
  return column == "whirlpool" ? "whirlpool" : nullptr;
}

std::string objection_to_columns(const std::vector<std::string>& columns) {
  // Has to come first, as the checks below index all three columns.
  if (columns.size() != 3) return format_text("60417: second line MUST be of 3 fields (%zu here)", columns.size());
  if (columns[0] != "size") return "60442: first field is not size |" + columns[0] + "|";
  if (columns[2] != "filename") return "60442: third field is not filename |" + columns[2] + "|";
  if (columns[1] == "tiger") return "60440: sorry, tiger hash not supported";
  return algorithm_of_column(columns[1]) ? "" : "60453: sorry, algo must be md5|sha1|sha256|whirlpool";
}

// Prints an objection if there is one, and tells whether there was.
bool refuses(const std::string& objection) {
  if (!objection.empty()) print_message("%s\n", objection.c_str());
  return !objection.empty();
}

// Reads the first two lines, and returns the list's algorithm.
std::optional<std::string> read_hashdeep_header(Cursor& text) {
  // Two statements rather than two arguments of one call, where the order of reading would not be
  // fixed.
  const std::string_view first = text.take_line();
  const std::string_view second = text.take_line();
  if (refuses(objection_to_heading(first, second))) return std::nullopt;
  // take_name cuts off the line end, which would otherwise stick to the last column and make it
  // differ from "filename".
  const std::vector<std::string> columns = split_string(Cursor(second.substr(kHashdeepMark.size())).take_name(), ',');
  if (refuses(objection_to_columns(columns))) return std::nullopt;
  print_message("60451: Hasher selected: %s\n", columns[1].c_str());
  // Not null here, as objection_to_columns has refused each column without an algorithm.
  return algorithm_of_column(columns[1]);
}

}  // namespace

std::string format_list_row(const HashedFile& file, std::string_view name, bool is_duplicate) {
  // The g_vesko form does not begin with a bar, so read_hash_list passes over such rows.
  std::string row = g_vesko ? lower_copy(file.hash) + (is_duplicate ? " === " : " ")
                            : format_text("|%s: %s [%19s] %s |", chosen_hash_name.c_str(), file.hash.c_str(),
                                          format_thousands(file.size).c_str(), is_duplicate ? "===" : "   ");
  return std::move(row.append(name)) + '\n';
}

std::string format_hashdeep_header(std::string_view algorithm, const std::vector<std::string>& arguments) {
  std::string text;
  text.append(kHashdeepMark).append("HASHDEEP-1.0\n");  // hashdeep reads no list under any other first line
  text.append(kHashdeepMark).append("size,").append(algorithm).append(",filename\n");
  // From here on the header lines begin with '#', which read_hashdeep_list skips. The first
  // argument gives "## files 00000000 " and its text.
  text += "## invoked @ " + format_timestamp() + "\n";
  for (size_t i = 0; i < arguments.size(); ++i) text += format_text("## files %08zu %s\n", i, arguments[i].c_str());
  return text + "##\n";
}

std::string format_hashdeep_row(const HashedFile& file, std::string_view name) {
  // The size is written without separators, since a comma would start the next column.
  return std::to_string(file.size) + ',' + lower_copy(file.hash) + ',' + std::string(name) + '\n';
}

bool read_hash_list(std::string_view text, std::vector<ListedFile>& rows) {
  // Otherwise the first row would not begin with its bar and would be skipped.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  for (Cursor lines(text); !lines.at_end();) {
    // The progress text goes first: blanks can only be recognised as leading once the row is at
    // the front.
    const std::string_view line = without_leading_blanks(without_progress(lines.take_line()));
    if (line.starts_with('\0')) {
      print_message("86735: linea.size==0\n");
      return false;
    }
    // Headings and other text between the rows are passed over. A line that does begin with a bar
    // must be a proper row, or the checks below end the reading.
    if (!line.starts_with('|')) continue;
    ListedFile row = parse_list_row(Cursor(line));
    if (row.algorithm.empty()) {
      print_message("86761: algo is empty\n");
      return false;
    }
    // One unknown algorithm refuses the whole list, not just its row.
    if (!tamlo_do_hash::knows(row.algorithm)) {
      print_message("47322: GURU cannot find finalize for %s\n", row.algorithm.c_str());
      return false;
    }
    rows.push_back(std::move(row));
  }
  return true;
}

bool read_hashdeep_list(std::string_view text, std::vector<ListedFile>& rows) {
  Cursor lines(text);
  const std::optional<std::string> algorithm = read_hashdeep_header(lines);
  if (!algorithm) return false;
  while (!lines.at_end()) {
    const std::string_view line = lines.take_line();
    if (g_debug3) print_message("63087: <<%s>>\n", std::string(line).c_str());
    // Skips the comments of the header and blank lines, which would otherwise become rows without
    // a name.
    if (line.starts_with('#') || line.find_first_not_of("\r\n") == std::string_view::npos) continue;
    rows.push_back(parse_hashdeep_row(Cursor(line), *algorithm));
  }
  print_debug3("63141: Out of while\n");
  return true;
}

}  // namespace hashlists
