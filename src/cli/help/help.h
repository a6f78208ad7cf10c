#pragma once

// The answers to every request for help. All of them print through the pager and return, so the caller ends the run
// with the status it sees fit; only the pager's quit key ends it from in here.

#include <string_view>

// The short screen for a bare or malformed command line.
void print_usage();

// Clears the screen and presents the program.
void print_banner();

// For a command or a section of switches: its help. For the empty word: the list of all help words.
// For any other word: everything there is.
void print_help(std::string_view word);

// The examples of that command; for any other word, those of every command.
void print_examples(std::string_view word);

// One command's help and examples with nothing after them, for a command that was given the wrong arguments.
void print_command_help(std::string_view word);
