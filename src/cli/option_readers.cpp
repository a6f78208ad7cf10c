/*
 * Builds the functions that read the values of options. Each factory returns a lambda that holds a
 * reference to its target variable; called later with the option's name and the remaining
 * arguments, it takes what belongs to the option, stores it and echoes it through echo_option.
 * Numbers all pass through parse_bounded_number, which ends the run rather than store a value that
 * the target cannot hold. A word that a reader does not take stays on the line, and the parser
 * reads it next.
 */
#include "cli/option_readers.h"

#include <algorithm>
#include <limits>

#include "cli/messages.h"
#include "cli/password.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace {

template <typename Integer>
Integer parse_option_number(const char* name, std::string_view text) {
  // The smaller of the type's own maximum and that of int64_t, compared as unsigned so that the
  // maximum of uint64_t is not cut. It gives 4294967295 for uint32_t, 2147483647 for int32_t and
  // 9223372036854775807 for uint64_t, so the cast below loses nothing at the upper end.
  constexpr int64_t kHighest = std::min<uint64_t>(std::numeric_limits<Integer>::max(), INT64_MAX);
  return static_cast<Integer>(parse_bounded_number(name, text, kHighest));
}

template <typename Integer>
void take_number(const char* name, Arguments& arguments, Integer& out) {
  // Looks before it takes. When -all follows, nothing is consumed, out keeps its value and the
  // parser reads -all as an option of its own.
  if (!arguments.empty() && is_digit(arguments.peek()[0])) out = parse_option_number<Integer>(name, arguments.take());
}

void echo_int_or_short(const char* name, int64_t value) {
  echo_option("45671: Option %-21s %21s\n", name, format_thousands(value).c_str());
}

template <typename Integer>
OptionReader read_32_bits(Integer& out) {
  return [&out](const char* name, Arguments& arguments) {
    take_number(name, arguments, out);
    echo_option("45717: Option %-21s %21s\n", name, format_thousands(static_cast<uint32_t>(out)).c_str());
  };
}

}  // namespace

// For a uint32_t option 5000000000 exceeds 4294967295 and ends the run, where a plain cast would
// have given 705032704. The end of the function relies on stop_with_failure not returning.
int64_t parse_bounded_number(const char* name, std::string_view text, int64_t highest) {
  const int64_t number = parse_size(text);
  if (number <= highest) return number;
  // Cut to fit, it would be a plausible number that nobody asked for.
  print_message("45719: %s %s is too large: at most %s\n", name, std::string(text).c_str(),
                format_thousands(highest).c_str());
  stop_with_failure();
}

OptionReader read_string_option(std::string& out) {
  return [&out](const char* name, Arguments& arguments) {
    // Clearing comes before the test for the end of the line, so a repeat without a value drops
    // the earlier one instead of keeping it.
    out.clear();
    if (arguments.empty()) return;
    out = arguments.take();
    echo_option("45586: Option %-21s %21s\n", name, out.c_str());
  };
}

OptionReader read_aliased_string_option(std::string& out, bool* given) {
  return [&out, given](const char* name, Arguments& arguments) {
    // On a repeat the operand is left on the line, and the parser then meets it as a word of its
    // own. `given` is set only when a value was really taken.
    if (!out.empty() || !arguments.at_operand()) return;
    out = arguments.take();
    echo_option("45801: Option %-21s <<%s>>\n", name, out.c_str());
    if (given) *given = true;
  };
}

OptionReader read_list_option(std::vector<std::string>& list, std::string* companion) {
  return [&list, companion](const char* name, Arguments& arguments) {
    for (std::string& value : arguments.take_operands()) {
      // Of several values that begin with '=' the last one stays in the companion, and none of
      // them enters the list. Without a companion they are ordinary values.
      if (companion && value.starts_with('=')) {
        *companion = std::move(value);
      } else {
        list.push_back(std::move(value));
      }
    }
    // Walks the whole list, so a repeated option echoes the values of its earlier uses again.
    for (const std::string& value : list) echo_option("45637: Option %-21s %21s\n", name, value.c_str());
    if (!list.empty() && !is_output_bare()) print_rule_line('-');
  };
}

OptionReader read_int_or_short_option(uint32_t& out, std::optional<uint32_t> bare_value) {
  return [&out, bare_value](const char* name, Arguments& arguments) {
    // The bare value goes in first and a number on the line then overwrites it. With a bare value
    // of 4, the option alone gives 4 and followed by 6 gives 6; in the opposite order 4 would
    // always win.
    out = bare_value.value_or(out);
    take_number(name, arguments, out);
    echo_int_or_short(name, out);
  };
}

OptionReader read_int_option(uint32_t& out) { return read_32_bits(out); }
OptionReader read_int_option(int32_t& out) { return read_32_bits(out); }

OptionReader read_int64_option(uint64_t& out) {
  return [&out](const char* name, Arguments& arguments) {
    take_number(name, arguments, out);
    echo_option("45747: Option %-21s %21s\n", name, format_thousands(static_cast<int64_t>(out)).c_str());
  };
}

OptionReader read_level_option(int32_t& out) {
  return [&out](const char* name, Arguments& arguments) {
    // Unlike the other number readers this one resets to 1 when no operand follows, whatever out
    // held before.
    out = arguments.at_operand() ? parse_option_number<int32_t>(name, arguments.take()) : 1;
    echo_int_or_short(name, out);
  };
}

OptionReader read_date_option(int64_t& out, PeriodEdge edge) {
  return [&out, edge](const char* name, Arguments& arguments) {
    if (arguments.empty() || arguments.peek().empty()) return;
    const std::optional<int64_t> date = parse_date_text(arguments.take(), edge);
    if (!date) stop_with_failure();
    // Formatted before the assignment below, or the echo would show the new date on both sides.
    const std::string before = format_date(out, g_utc);
    const std::string after = format_date(*date, g_utc);
    out = *date;
    echo_option("45772: Option  %s change from %s => %s\n", name, before.c_str(), after.c_str());
    echo_option("45775: Option %-21s   <<%s>>\n", name, after.c_str());
  };
}

OptionReader read_key_option(std::optional<PasswordKey>& key) {
  return [&key](const char* name, Arguments& arguments) {
    if (arguments.at_operand()) {
      key = make_password_key(arguments.take());
    } else if (!key) {
      if (const std::string typed = prompt_password(); !typed.empty()) key = make_password_key(typed);
    }
    echo_option("45562: Option %-21s %21s\n", name, "(hidden)");
  };
}
