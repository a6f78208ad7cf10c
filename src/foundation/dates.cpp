#include "foundation/dates.h"

#include <algorithm>
#include <array>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysPerFourYears = 1461;
constexpr std::array kDaysBeforeMonth = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  static constexpr DateParts of(int64_t date) {
    const auto pair_at = [date](int64_t scale) { return static_cast<int>(date / scale % 100); };
    return {static_cast<int>(date / 10'000'000'000 % 10000),
            pair_at(100'000'000),
            pair_at(1'000'000),
            pair_at(10'000),
            pair_at(100),
            pair_at(1)};
  }
  constexpr int64_t decimal() const {
    return ((((int64_t{year} * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
  }
};

constexpr int64_t floor_divide(int64_t a, int64_t b) { return a / b - (a % b < 0); }

// Days from 1970-01-01 to the first of that month (1 to 12).
constexpr int64_t days_before(int year, int month) {
  return floor_divide(kDaysPerFourYears * (year - 1970) + 1, 4) + kDaysBeforeMonth[month - 1] +
         (month > 2 && year % 4 == 0);
}

int common_year_month_length(int month) { return kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1]; }

int month_length(int year, int month) { return common_year_month_length(month) + int{month == 2 && year % 4 == 0}; }

// Moves a date of which `typed` digits were typed to the last second of the period that those digits name.
void end_of_period(DateParts& date, size_t typed) {
  if (typed <= 4) date.month = 12;
  if (typed <= 6) date.day = month_length(date.year, std::clamp(date.month, 1, 12));
  if (typed <= 8) date.hour = 23;
  if (typed <= 10) date.minute = 59;
  if (typed <= 12) date.second = 59;
}

// Groups that were not typed stay 0.
DateParts read_digit_groups(std::string digits) {
  digits.resize(digits.size() < 4 ? 0 : digits.size());
  digits.resize(14, '0');
  return DateParts::of(std::stoll(digits));
}

// Empty for a good date.
std::string objection_to(const DateParts& date) {
  if (date.year < 1970 || date.year > 2070) return "18693: year not from 1970 to 2070\n";
  if (date.month < 1 || date.month > 12) return "11868: month not in [01..12]. Use leading zero (not 3 but 03)\n";
  if (date.day < 1 || date.day > 31) return "19703: day not in [01..31]. Use leading zero (not 4 but 04)\n";
  if (date.hour > 24) return "18708: hour >24\n";
  if (date.minute > 60) return "18713: minute >60\n";
  if (date.second > 60) return "18718: second >60\n";
  if (date.month == 2) {
    if (date.year % 4 != 0 && date.day > 28) return "18738: NO leap year, feb must be <=28\n";
    return date.day > 29 ? "18731: leap year, feb must be <=29\n" : "";
  }
  if (date.day <= common_year_month_length(date.month)) return "";
  return format_text("18745: this month (%d) cannot have more than 30 days\n", date.month);
}

}  // namespace

int64_t unix_to_decimal_date(int64_t seconds) {
  seconds = std::clamp(seconds, days_before(1901, 1) * kSecondsPerDay, days_before(10000, 1) * kSecondsPerDay - 1);
  const int64_t days = floor_divide(seconds, kSecondsPerDay);
  const int time = static_cast<int>(seconds - days * kSecondsPerDay);

  const int year = static_cast<int>(1970 + floor_divide(4 * days + 2, kDaysPerFourYears));
  int month = std::min(static_cast<int>(days - days_before(year, 1)) / 29 + 1, 12);
  if (days < days_before(year, month)) --month;
  const int day = static_cast<int>(days - days_before(year, month)) + 1;
  return DateParts{year, month, day, time / 3600, time / 60 % 60, time % 60}.decimal();
}

int64_t decimal_date_to_unix(int64_t date) {
  if (date < 1) return -1;
  const DateParts parts = DateParts::of(date);
  if (parts.month == 0) return 0;
  const int64_t days = days_before(parts.year, (parts.month - 1) % 12 + 1) + parts.day - 1;
  return days * kSecondsPerDay + parts.hour * 3600 + parts.minute * 60 + parts.second;
}

int64_t unix_to_local_decimal_date(int64_t seconds) {
  const std::time_t time = seconds;
  std::tm t;
  if (localtime_r(&time, &t) == nullptr) return 0;
  return DateParts{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}.decimal();
}

int64_t now_decimal_date() { return unix_to_local_decimal_date(std::time(nullptr)); }

int64_t now_decimal_date_utc() { return unix_to_decimal_date(std::time(nullptr)); }

std::string format_date(int64_t date, bool utc) {
  std::string text = "0000-00-00 00:00:00";
  if (date < 1) return std::string(text.size(), ' ');
  for (auto place = text.rbegin(); place != text.rend(); ++place) {
    if (*place != '0') continue;
    *place = static_cast<char>('0' + date % 10);
    date /= 10;
  }
  if (!utc && g_debug3) {
    print_message("\n");
    print_message("20006: converting to localtime %s\n", text.c_str());
  }
  return text;
}

std::string format_stored_date(int64_t date, bool utc) {
  if (!is_calendar_date(date)) return format_date(date, utc);
  const std::time_t seconds = decimal_date_to_unix(date);
  std::tm t;
  if (gmtime_r(&seconds, &t) == nullptr) return format_date(date, utc);
  return format_date(DateParts{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec}.decimal(),
                     utc);
}

std::string format_date_dir(int64_t date, bool utc) {
  std::string text = format_date(date, utc);
  if (date < 1) return text;
  return text.substr(8, 2) + '/' + text.substr(5, 2) + '/' + text.substr(0, 4) + "  " + text.substr(11, 5);
}

std::string expand_date_macros(std::string_view text, const std::tm* time) {
  // A macro stands before any that is a prefix of it.
  static constexpr std::pair<const char*, const char*> kMacros[] = {{"%hour", "%H"},
                                                                    {"%min", "%M"},
                                                                    {"%sec", "%S"},
                                                                    {"%weekday", "%w"},
                                                                    {"%year", "%Y"},
                                                                    {"%month", "%m"},
                                                                    {"%day", "%d"},
                                                                    {"%week", "%U"},
                                                                    {"%timestamp", "%F_%H-%M-%S"},
                                                                    {"%datetime", "%F_%H-%M-%S"},
                                                                    {"%date", "%F"},
                                                                    {"%time", "%H-%M-%S"}};
  std::string result(text);
  if (!contains(text, "%")) return result;

  std::tm local{};
  if (const std::time_t now = std::time(nullptr); time == nullptr) localtime_r(&now, &local);
  for (const auto& [macro, format] : kMacros) {
    char value[64];
    const size_t length = std::strftime(value, sizeof value, format, time != nullptr ? time : &local);
    result = replace_all(result, macro, {value, length});
  }
  return result;
}

std::optional<int64_t> parse_date_text(std::string_view text, PeriodEdge edge) {
  const std::string digits = keep_digits(expand_date_macros(text));
  if (digits.size() > 14) {
    print_message("18633: datelength >14 (%zu) |%s|\n", digits.size(), digits.c_str());
    return std::nullopt;
  }
  if (digits.size() % 2 != 0) {
    print_message("18638: datelength must be even (use leading zeros) (%zu) |%s|\n", digits.size(), digits.c_str());
    return std::nullopt;
  }

  DateParts date = read_digit_groups(digits);
  if (edge == PeriodEdge::kLastSecond) end_of_period(date, digits.size());
  if (digits.size() == 4) date.month = std::max(date.month, 1);
  if (digits.size() <= 6) date.day = std::max(date.day, 1);
  print_debug2("14669: date   %04d-%02d-%02d %02d:%02d:%02d\n", date.year, date.month, date.day, date.hour, date.minute,
               date.second);

  const std::string objection = objection_to(date);
  if (objection.empty()) return date.decimal();
  print_message("%s", objection.c_str());
  return std::nullopt;
}

bool is_calendar_date(int64_t date) {
  const DateParts parts = DateParts::of(date);
  if (parts.month < 1 || parts.month > 12 || parts.day < 1) return false;
  if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) return false;
  return parts.day <= month_length(parts.year, parts.month);
}

void check_decimal_date(int64_t date) {
  const DateParts parts = DateParts::of(date);
  if (date >= 1900'00'00'000000 && date < 3000'00'00'000000 && parts.month >= 1 && parts.month <= 12 &&
      parts.day >= 1 && parts.day <= 31 && parts.hour <= 59 && parts.minute <= 59 && parts.second <= 59) {
    return;
  }
  print_message("\n\n");
  print_message("40863: date %s\n", format_thousands(date).c_str());
  print_message("40863: year   %d\n", parts.year);
  print_message("40863: month  %d\n", parts.month);
  print_message("40863: day    %d\n", parts.day);
  print_message("40863: hour   %d\n", parts.hour);
  print_message("40863: min    %d\n", parts.minute);
  print_message("40863: sec    %d\n", parts.second);
}
