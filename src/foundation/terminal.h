#pragma once

// The pager and everything that reads the keyboard. For the main thread only.

#include <optional>
#include <string>
#include <string_view>

// Whether standard output is a terminal. Screen control (colour, clearing, cursor movement, the pager's prompt and
// padding) is written only there, never into a pipe or a file.
bool is_screen_terminal();

struct TerminalSize {
  int columns;
  int rows;
};
// Nothing when standard output is no terminal.
std::optional<TerminalSize> terminal_size();
// At most 200; 80 without a terminal.
int get_terminal_columns();

// Prints to the screen alone, wrapped between words to its width, and on a terminal waits for a key after each
// screenful. With `no_newline` the text is neither wrapped, ended nor counted. The quit key ends the run.
void print_paged(std::string_view text, bool no_newline = false);
// One line, to the copy file and (unless -silent) through the pager.
void print_help_line(std::string_view text);
void print_separator_paged(char character);

enum class KeyPoll { kNothing, kPressed, kEndOfInput };
// Takes one waiting key, if there is one, and compares it with `key` (0: any key). Never blocks.
KeyPoll poll_key(int key = 0);
// Waits for one key; EOF at the end of input. With `may_quit`, q, Q and Ctrl-C end the run.
int read_key(bool may_quit);

// The next word of the input, cut at 80 characters; empty at the end of the input.
std::string read_token();
// Asks the user to type `word` before the dangerous `command` goes ahead.
[[nodiscard]] bool confirm_captcha(std::string_view word, std::string_view command);

// Prompts and reads one line without echo. Nothing when the input ends before any character.
std::optional<std::string> read_password();
