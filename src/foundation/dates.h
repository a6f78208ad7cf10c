#pragma once

// A decimal date is an integer whose digits read yyyymmddhhmmss; 0 means no date, or a deleted file.
// File times are UTC. The calendar is the archive format's: every fourth year is a leap year.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// Clamped to the years 1901 to 9999, so that a file's date is always valid.
int64_t unix_to_decimal_date(int64_t seconds);
// -1 for no date.
int64_t decimal_date_to_unix(int64_t date);
// In local time; 0 when that is not available.
int64_t unix_to_local_decimal_date(int64_t seconds);
int64_t now_decimal_date();
int64_t now_decimal_date_utc();

// "yyyy-mm-dd hh:mm:ss", or 19 blanks for no date. The date is shown as stored; `utc` only silences a trace.
std::string format_date(int64_t date, bool utc = true);
// The same for a date that unix_to_decimal_date made, shown as the day that decimal_date_to_unix gives back: from March
// 2100 on, a stored day falls behind the system's by a day for each century year that is not a leap year.
std::string format_stored_date(int64_t date, bool utc = true);
// "dd/mm/yyyy  hh:mm", or 19 blanks.
std::string format_date_dir(int64_t date, bool utc = true);

// Replaces %year, %date, %timestamp and their like by the given time, or else by the local time now.
[[nodiscard]] std::string expand_date_macros(std::string_view text, const std::tm* time = nullptr);

// Which second a date that stops short of the second stands for: the first of its period (2017 is 2017-01-01
// 00:00:00) or the last (2017-12-31 23:59:59), so that a pair of bounds holds the whole of both periods.
enum class PeriodEdge { kFirstSecond, kLastSecond };
// Reads the digits of a typed date, after expanding its macros. Prints the reason when it returns nothing.
std::optional<int64_t> parse_date_text(std::string_view text, PeriodEdge edge);

// Whether the month, the day and the time of day exist.
bool is_calendar_date(int64_t date);

// Prints a report when a stored date is implausible.
void check_decimal_date(int64_t date);
