#pragma once

// What the parser says while it reads the command line.

#include "foundation/console.h"

// Whether the output is meant for another program, and so goes without the banner and the echo of the options.
bool is_output_bare();

// Confirms what an option was set to, unless the output is bare or -silent.
void echo_option(const char* format, ...) PRINTF_LIKE;

// Shows the usage screen and ends the run with status 2.
[[noreturn]] void reject_command_line();
