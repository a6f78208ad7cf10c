/*
 * Small helpers that format, search, trim, split and change the case of text. Most return a new
 * string and leave their argument alone, while leading_digits returns a view that lives only as
 * long as the text it was given. Case is handled a byte at a time by lower() and upper(), on which
 * the case-blind comparisons also rest.
 */
#include "foundation/text.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::string_view whitespace_set = " \n\r\t\f\v";

// The two cases of a letter differ in one bit: 'A' is 0x41 and 'a' is 0x61. The letter test is
// needed, or '[' would turn into '{'.
constexpr char lower(char c) { return is_letter(c) ? c | 0x20 : c; }
constexpr char upper(char c) { return is_letter(c) ? c & ~0x20 : c; }
constexpr bool same_letter(char a, char b) { return lower(a) == lower(b); }

std::string_view trim(std::string_view text, std::string_view unwanted) {
  const size_t first = text.find_first_not_of(unwanted);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(unwanted) + 1 - first);
}

}  // namespace

std::string format_text(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = vformat_text(format, arguments);
  va_end(arguments);
  return text;
}

std::string vformat_text(const char* format, std::va_list arguments) {
  char buffer[512];
  std::va_list first_try;
  va_copy(first_try, arguments);
  // The first pass uses up its argument list, hence the copy. A negative result, which means a
  // formatting error, becomes an empty text.
  const size_t length = std::max(std::vsnprintf(buffer, sizeof buffer, format, first_try), 0);
  va_end(first_try);
  if (length < sizeof buffer) return {buffer, length};

  std::string text(length, '\0');
  // Reached from 512 characters on, now that the length is known. The extra one is the terminating
  // zero, which falls on the string's own.
  std::vsnprintf(text.data(), length + 1, format, arguments);
  return text;
}

std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string result;
  // The search goes on behind each match, so a replacement is never searched again: "aaa" with
  // "aa" replaced by "b" gives "ba". An empty search text changes nothing.
  for (size_t at; !search.empty() && (at = text.find(search)) != std::string_view::npos;) {
    result.append(text.substr(0, at)).append(replacement);
    text.remove_prefix(at + search.size());
  }
  result.append(text);
  return result;
}

std::string replace_first(std::string_view text, std::string_view search, std::string_view replacement) {
  std::string result(text);
  const size_t at = search.empty() ? std::string_view::npos : text.find(search);
  if (at != std::string_view::npos) result.replace(at, search.size(), replacement);
  return result;
}

std::string take_left(std::string_view text, size_t count) { return std::string(text.substr(0, count)); }

std::string take_right(std::string_view text, size_t count) {
  // The minimum keeps the subtraction from wrapping below zero when more is asked for than there
  // is.
  return std::string(text.substr(text.size() - std::min(count, text.size())));
}

std::string keep_digits(std::string_view text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits), is_digit);
  return digits;
}

std::string_view leading_digits(std::string_view text) {
  return {text.begin(), std::ranges::find_if_not(text, is_digit)};
}

std::string trim_spaces(std::string_view text) {
  const std::string_view trimmed = trim(text, " ");
  // A text of nothing but spaces is returned whole, whereas trim_whitespace would make it empty.
  return std::string(trimmed.empty() ? text : trimmed);
}

std::string trim_whitespace(std::string_view text) { return std::string(trim(text, whitespace_set)); }

std::vector<std::string> split_string(std::string_view text, char delimiter) {
  std::vector<std::string> pieces;
  // "a,,b" gives three pieces, the middle one empty, but a delimiter at the end adds none: "a,"
  // gives just "a". An empty text gives no pieces.
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(delimiter, start), text.size());
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string lower_copy(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = lower(c);
  return result;
}

std::string to_upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}

bool equals_nocase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same_letter);
}

size_t find_nocase(std::string_view text, std::string_view needle) {
  const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(), same_letter);
  // An empty needle is found at 0, even in an empty text, where the search also returns the end.
  return found == text.end() && !needle.empty() ? std::string_view::npos : found - text.begin();
}
