/*
 * Reads and writes the small text file that holds a FasttxtRecord. The first line carries a
 * signature, the date and the described name; the second holds the values, and only that one is
 * parsed. The layout in write_fasttxt and the field order in parse_record have to change together.
 */
#include "add/fasttxt_file.h"

#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

namespace add {
namespace {

constexpr std::string_view kSignature = "$kelvarium fasttxt|";
constexpr size_t kCrcDigits = 8;
constexpr size_t kQuickDigits = 16;

// Cuts the leading hex digits off the line and trims the rest, so that successive calls walk
// through the fields. A field that does not start with a hex digit comes back empty.
std::string take_hex_field(std::string& line) {
  std::string field = leading_hex(line);
  line = trim_spaces(std::string_view(line).substr(field.size()));
  return field;
}

// Keeps only the digits between the brackets, which drops the thousands separators. Without an
// opening bracket the text is empty; without a closing one it runs to the end of the line.
int64_t bracketed_size(std::string_view line) {
  const size_t start = std::min(line.find('['), line.size());
  const std::string digits = keep_digits(line.substr(start, line.find(']', start) - start));
  print_debug3("62768: SIZE      FROM FASTTXT %s|\n", digits.c_str());
  return leading_number(digits);
}

std::nullopt_t refuse(const char* complaint, const std::string& field = "") {
  print_message("%s%s\n", complaint, field.c_str());
  return std::nullopt;
}

// From "89ABCDEF 0 0 [1500] (0)" the three calls take 89ABCDEF, 0 and 0, and the brackets give
// size 1500. The previous size in parentheses is not read back.
std::optional<FasttxtRecord> parse_record(std::string line) {
  FasttxtRecord record;
  record.crc32 = take_hex_field(line);
  if (record.crc32.size() != kCrcDigits) return refuse("62766: CRC32 from fasttxt length !=8 ", record.crc32);
  record.quick = take_hex_field(line);
  // A single "0" is accepted as a placeholder here and for the previous CRC, but not for the CRC
  // itself.
  if (record.quick != "0" && record.quick.size() != kQuickDigits)
    return refuse("62766: quick pre from fasttxt length !=16 ", record.quick);
  record.previous_crc32 = take_hex_field(line);
  if (record.previous_crc32 != "0" && record.previous_crc32.size() != kCrcDigits)
    return refuse("62809: crcpre32 from fasttxt length !=8 ", record.previous_crc32);
  print_debug3("62768: CRC32     FROM FASTTXT %s|\n", record.crc32.c_str());
  print_debug3("62768: QUICKPRE  FROM FASTTXT %s|\n", record.quick.c_str());
  print_debug3("62768: CRC32PRE  FROM FASTTXT %s|\n", record.previous_crc32.c_str());
  record.size = bracketed_size(line);
  return record;
}

}  // namespace

std::optional<FasttxtRecord> read_fasttxt(const std::string& name) {
  if (!check_first_line(name, kSignature)) return refuse("62699: Does not seems a kelvarium's fasttxt ", name);
  const auto lines = readfiletoarray(name, Keeper::kRun);
  if (!lines) return refuse("62712: Cannot open fasttxt");
  if (lines->size() < 2) return refuse("62753: failed reading second line");
  if ((*lines)[1].empty()) return refuse("62759: second line empty");
  return parse_record((*lines)[1]);
}

bool write_fasttxt(const std::string& name, const std::string& described, const FasttxtRecord& record) {
  const std::string text =
      std::string(kSignature) + format_text("1|%s|%s\n%s %s %s [%s] (%s)\n", format_date(now_decimal_date()).c_str(),
                                            described.c_str(), record.crc32.c_str(), record.quick.c_str(),
                                            record.previous_crc32.empty() ? "0" : record.previous_crc32.c_str(),
                                            format_thousands(record.size).c_str(),
                                            format_thousands(record.previous_size).c_str());
  if (write_text_file(name, text, TextMode::kReplace)) return true;
  print_message("62688: Cannot write on fasttxt\n");
  return false;
}

}  // namespace add
