#pragma once

// Operations on byte strings. Letter case and character classes are those of ASCII.

#include <cstdarg>
#include <string>
#include <string_view>
#include <vector>

// sprintf into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat_text(const char* format, std::va_list arguments) __attribute__((format(printf, 1, 0)));

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

constexpr bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// An empty `search` replaces nothing, and a replacement is never searched again.
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view search, std::string_view replacement);
[[nodiscard]] std::string replace_first(std::string_view text, std::string_view search, std::string_view replacement);

std::string take_left(std::string_view text, size_t count);
std::string take_right(std::string_view text, size_t count);
std::string keep_digits(std::string_view text);
std::string_view leading_digits(std::string_view text);

// Removes blanks at both ends, but leaves a text of nothing but blanks as it is.
std::string trim_spaces(std::string_view text);
std::string trim_whitespace(std::string_view text);

// Keeps empty pieces, except the one after a trailing delimiter.
std::vector<std::string> split_string(std::string_view text, char delimiter);

std::string lower_copy(std::string_view text);
std::string to_upper(std::string_view text);
bool equals_nocase(std::string_view a, std::string_view b);
// The position of the first occurrence, or npos.
size_t find_nocase(std::string_view text, std::string_view needle);
inline bool contains_nocase(std::string_view text, std::string_view needle) {
  return find_nocase(text, needle) != std::string_view::npos;
}
