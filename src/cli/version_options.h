#pragma once

// The two options that choose versions.

#include <cstdint>
#include <string>

#include "cli/arguments.h"

// Sets g_rangefrom, g_rangeto and g_rangelast from "2:4", "2:", ":3", "7" or "::5" (the last five).
// Stops the run on a range that is backwards or starts at 0.
void parse_range(const std::string& text);

// Takes the value of -until from arguments that are not empty: a version number, a negative count back from the last
// version, or a date, which may spread over several words and is completed to the last second that it covers.
// Stops the run on anything else.
int64_t take_until_value(Arguments& arguments);

constexpr bool is_until_date(int64_t until) { return until >= 10000000; }
