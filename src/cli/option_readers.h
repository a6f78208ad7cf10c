#pragma once

// One reader for each kind of valued option. Each function here ties a reader to the variable that it fills, which
// must outlive it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"
#include "foundation/dates.h"
#include "options/options.h"

// Called after the option's own word: takes the value from the arguments, stores it and echoes it.
using OptionReader = std::function<void(const char* name, Arguments& arguments)>;

// The next word, whatever it is; empty at the end of the line.
OptionReader read_string_option(std::string& out);
// The next operand. The first value wins: a repeated option takes nothing.
OptionReader read_aliased_string_option(std::string& out, bool* given = nullptr);
// All following operands, added to the list. With a companion, one that begins with '=' goes there instead.
OptionReader read_list_option(std::vector<std::string>& list, std::string* companion = nullptr);

// `text` as parse_size reads it, the value of option `name`. Stops the run, status 2, when it is above `highest`.
int64_t parse_bounded_number(const char* name, std::string_view text, int64_t highest);

// The next word if it begins with a digit, with the suffixes of parse_size. Without one, `out` stays as it is or
// becomes `bare_value`.
OptionReader read_int_or_short_option(uint32_t& out, std::optional<uint32_t> bare_value = std::nullopt);
OptionReader read_int_option(uint32_t& out);
OptionReader read_int_option(int32_t& out);
OptionReader read_int64_option(uint64_t& out);
// Any operand counts as the number; 1 without one.
OptionReader read_level_option(int32_t& out);

// The next word unless it is empty. Stops the run on a date that is not valid.
OptionReader read_date_option(int64_t& out, PeriodEdge edge);

// The next operand as a password, or else one typed at the prompt. The password is never shown.
OptionReader read_key_option(std::optional<PasswordKey>& key);
