/*
 * Turns the typed values of -range and -until into version numbers or dates, and stops the run on
 * values it cannot accept. parse_range resets the three range globals, tries the "last N" form,
 * and only then parses and checks a pair of bounds. take_until_value gathers the digits of its
 * words, completes a partial date to its last second, and refuses what was meant as a date but is
 * not a real one. Both work on runs of digits, so the exact separator between them hardly matters.
 */
#include "cli/version_options.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// Stands for "to the end" when the upper bound is left out, as in "2:".
constexpr int32_t kOpenRangeEnd = 99999999;
// Both limits have the form YYYYMMDDhhmmss, so dates compare as plain integers.
constexpr int64_t kEarliestUntil = 19000101000000;
constexpr int64_t kLatestUntil = 29991231235959;

// Saturates, so that an absurd number never wraps round to a plausible one.
int64_t to_number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Clamps before narrowing, as a cast alone could turn a huge number into a small or negative
// version. Empty text gives 0.
int32_t to_version(const std::string& digits) {
  return static_cast<int32_t>(std::min<int64_t>(to_number(digits), std::numeric_limits<int32_t>::max()));
}

// The position may lie past the end, where substr would throw; the clamp makes the result empty
// instead.
std::string digits_at(std::string_view text, size_t position) {
  return std::string(leading_digits(text.substr(std::min(position, text.size()))));
}

// The N of "::N"; 0 for any other form.
int32_t parse_last_count(const std::string& text) {
  // Two leading non-digits mark this form: "::5" gives 5, while ":35" fails on its second
  // character and ":3" on its length.
  if (text.size() <= 2 || is_digit(text[0]) || is_digit(text[1])) return 0;
  return to_version(keep_digits(text));
}

void parse_range_bounds(const std::string& text) {
  const std::string from = digits_at(text, 0);
  if (from == "0") {
    print_message("26147: ERROR: 0 is not feasible as FROM in -range\n");
    stop_with_failure();
  }
  print_debug3("26416: size vale %d\n", static_cast<int>(text.size()));
  print_debug3("26417: i vale %d\n", static_cast<int>(from.size()));
  print_debug3("26418: prima  |%s|\n", from.c_str());

  // True when the text is digits alone: "7" sets both bounds to 7.
  const bool is_single = from.size() == text.size();
  // Skips exactly one separator. For "2:4" the search starts at position 2 and finds "4"; for ":3"
  // it starts at 1 and finds "3".
  const std::string to = digits_at(text, from.size() + 1);
  print_debug3("45274: dopo\n");
  print_debug3("45275: i vale %d\n", static_cast<int>(std::min(text.size(), from.size() + 1 + to.size())));
  print_debug3("45276: seconda  |%s|\n", to.c_str());

  // A missing lower bound means the first version, so ":3" covers 1 to 3.
  g_rangefrom = from.empty() ? 1 : to_version(from);
  g_rangeto = is_single ? g_rangefrom : to.empty() ? kOpenRangeEnd : to_version(to);
  print_debug2("26450: Rangefrom  %d\n", g_rangefrom);
  print_debug2("26451: Rangeto    %d\n", g_rangeto);
}

void check_range_bounds(const std::string& text) {
  // Equal bounds pass, as a single version produces them.
  if (g_rangeto < g_rangefrom) {
    print_message("26466: ERROR: TO (%d) must be > FROM (%d)\n", g_rangeto, g_rangefrom);
    stop_with_failure();
  }
  if (g_debug) print_separator('-');
  print_debug("24661: final Rangefrom  %d\n", g_rangefrom);
  print_debug("26462: final Rangeto    %d\n", g_rangeto);
  // Catches a zero that is not spelled "0": "00:5" passes the earlier text comparison but converts
  // to 0.
  if (g_rangefrom == 0) {
    print_message("26457: cannot decode range |%s| you should use something like 2:4 or 2: or :3\n", text.c_str());
    stop_with_failure();
  }
}

// A lone digit counts as two, so that "2024-6-5 9:3" reads 202406050903.
std::string join_digit_groups(const std::vector<std::string>& words) {
  std::string digits;
  for (const std::string& word : words) {
    for (size_t position = 0; position < word.size();) {
      const std::string group = digits_at(word, position);
      digits += group.size() == 1 ? "0" + group : group;
      // Steps over the group and the character that ended it. Further separators in a row give
      // empty groups, which add nothing.
      position += group.size() + 1;
    }
  }
  return digits;
}

// Letters give no digits, yet they change what a date means: "1:00 PM", or a file name that the value took in. Only
// the 'T' between a day and its time is read as a separator.
bool has_letters(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    for (size_t i = 0; i < word.size(); ++i) {
      // The two index tests come before the neighbours are read. "2024-06-05T10:30" passes, while
      // a T at either end of a word counts as a letter.
      const bool splits_day_and_time =
          word[i] == 'T' && i > 0 && i + 1 < word.size() && is_digit(word[i - 1]) && is_digit(word[i + 1]);
      if (is_letter(word[i]) && !splits_day_and_time) return true;
    }
  }
  return false;
}

// Fills in the missing end of a date: 20240605 becomes 20240605235959, and 202406051030 becomes
// 20240605103059. Numbers outside these ranges, version numbers among them, come back unchanged.
int64_t complete_date(int64_t date) {
  if (date >= 19000000 && date <= 29991231) return date * 1000000 + 235959;
  if (date >= 1900000000 && date <= 2999123123) return date * 10000 + 5959;
  if (date >= 190000000000 && date <= 299912312359) return date * 100 + 59;
  return date;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// A refused command line, which says what is wrong with the date.
[[noreturn]] void refuse_until_date(const std::vector<std::string>& words, const std::string& digits, int64_t until) {
  constexpr size_t kDayDigits = 8;
  const std::string typed = join_words(words);
  // The order of the tests picks the message. Letters go first, since such text may also be short
  // of digits; a value within the year limits that got this far has failed the calendar check.
  if (has_letters(words)) {
    print_message("46662: -until <<%s>> holds a letter: give a version number, or a date such as 2024-06-05 10:30\n",
                  typed.c_str());
  } else if (digits.size() < kDayDigits) {
    print_message("46664: -until <<%s>> names no day: a date gives at least its day, such as 2024-06-05\n",
                  typed.c_str());
  } else if (until >= kEarliestUntil && until <= kLatestUntil) {
    print_message("46663: -until <<%s>> names no real day and time\n", typed.c_str());
  } else {
    print_message("46661: -until <<%s>>: a date must lie from 1900-01-01 to 2999-12-31\n", typed.c_str());
  }
  stop_with_status(kStatusError);
}

}  // namespace

void parse_range(const std::string& text) {
  // Cleared first, so that a repeated -range leaves nothing of the earlier one. An empty text
  // keeps all three at zero.
  g_rangefrom = g_rangeto = 0;
  g_rangelast = parse_last_count(text);
  if (text.empty() || g_rangelast > 0) return;

  parse_range_bounds(text);
  check_range_bounds(text);
  echo_option("45319: tamlo:%-21s %21s\n", "rangefrom (version)", format_thousands(g_rangefrom).c_str());
  echo_option("45320: tamlo:%-21s %21s\n", "rangeto   (version)", format_thousands(g_rangeto).c_str());
}

int64_t take_until_value(Arguments& arguments) {
  if (!arguments.at_operand()) {
    const int64_t count_back = to_number(arguments.take());
    // A word that is not an operand must be a negative count such as -3. Another option's name
    // converts to 0 and is rejected here.
    if (count_back >= 0) reject_command_line();
    return count_back;
  }

  // Read as version 0, a value without digits would make add overwrite the whole archive.
  const std::vector<std::string> words = arguments.take_operands();
  const std::string digits = join_digit_groups(words);
  if (digits.empty()) reject_command_line();

  // Whatever stands between the digits makes it a date, which names at least its day: "2025-06" is no version.
  const bool is_written_as_date = words.size() > 1 || keep_digits(words.front()) != words.front();
  const int64_t until = complete_date(to_number(digits));
  const bool is_sound_date = until >= kEarliestUntil && until <= kLatestUntil && is_calendar_date(until);
  // A bare number below 10000000, such as 57, skips this check and stays a version. "2025-06"
  // yields only 202506, but its dash marks it as a date, so it is refused.
  if ((is_until_date(until) || is_written_as_date) && (!is_sound_date || has_letters(words))) {
    refuse_until_date(words, digits, until);
  }
  return until;
}
