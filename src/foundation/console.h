#pragma once

// Everything the program shows goes through these printers, which also feed the -output copy file.
// Each call is atomic. Output to a terminal appears at once; other output is buffered until a progress line,
// a prompt, a child process, a line on standard error or the end of the run.

#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/scoped_override.h"

#define PRINTF_LIKE __attribute__((format(printf, 1, 2)))

// A text that begins with five digits and a colon is numbered: the copy file keeps the number, the screen shows it
// only under -debug. A line that begins with outside data, such as a file name, therefore goes through print_raw.
void print_message(const char* format, ...) PRINTF_LIKE;

// print_message under the switch of that name. The arguments are evaluated in any case.
void print_verbose(const char* format, ...) PRINTF_LIKE;
void print_debug(const char* format, ...) PRINTF_LIKE;
void print_debug2(const char* format, ...) PRINTF_LIKE;
void print_debug3(const char* format, ...) PRINTF_LIKE;

// print_message, except that under -stdout it goes to standard error, clear of the data.
void print_notice(const char* format, ...) PRINTF_LIKE;
// Leaves standard output to a file's bytes for the rest of the run: as under -silent, except that print_notice is still
// heard.
void reserve_standard_output();
// print_message for a progress line that comes too often to be shown each time: it waits for the output after it.
void print_unflushed(const char* format, ...) PRINTF_LIKE;

// The text as it is, to the copy file and, unless -silent, to the stream.
void print_raw(std::string_view text, std::FILE* stream = stdout);

// How a file's name shows on the screen. A name that holds a control character (a byte below 32, DEL, or U+0080 to
// U+009F, also as a lone byte) would break its line or steer the terminal: it shows those as escapes, such as \n, \t
// and \x1b, and each backslash as \\, so that the rendering reads back one way. Any other name, valid UTF-8 or not,
// shows as it is.
std::string visible_name(std::string_view name);
// The name as it is to the copy file, which other programs read, and in its visible form to the screen.
void print_name(std::string_view name, std::FILE* stream = stdout);
// print_message for a line that holds these names: the copy file receives them as they are, the screen in their
// visible form.
void print_naming(std::initializer_list<std::string_view> names, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same for print_notice.
void print_notice_naming(std::initializer_list<std::string_view> names, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A text that holds names, kept in both of those forms until it is printed.
class NamingText {
 public:
  NamingText& operator+=(std::string_view text);
  void add_name(std::string_view name);
  void print() const;

 private:
  std::string text_;
  std::string shown_;
};

// To standard output alone, even under -silent: prompts and cursor movements.
void print_to_screen(std::string_view text);
// To the copy file alone.
void print_to_log(std::string_view text);

void flush_console();

// Keeps the lines of several calls together while other threads print.
[[nodiscard]] std::unique_lock<std::recursive_mutex> lock_console();

// While it lives, a terminal gets each line when it is complete rather than piece by piece. Other threads wait.
class [[nodiscard]] WholeLines {
 public:
  WholeLines();

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  ScopedOverride<bool> lagging_;
};

// Colours reach only the screen, and nothing under -nocolor.
void set_color_red();
void set_color_green();
void set_color_yellow();
void set_color_highlight();
void reset_color();
// Unlike reset_color, this obeys -noconsole and -silent.
void reset_console_color();
// Whether standard output is a terminal, as it was at the start.
bool is_screen_terminal();
// Nothing under -silent or -noconsole, or without a terminal.
void hide_cursor();
void show_cursor();
void move_cursor_up(size_t rows);
void move_cursor_down(size_t rows);
void move_cursor_to_row(size_t row);  // the top one is 1
void clear_terminal();

// A row of one character, nearly as wide as the terminal; print_rule leaves the line open.
void print_rule(char character);
void print_rule_line(char character);
// print_rule_line, except under -vesko.
void print_separator(char character);

// The big words of -big.
void print_banner_ok();
void print_banner_warning();
void print_banner_error();

// The local time as "dd/mm/yyyy hh:mm:ss ".
std::string format_timestamp();
void print_timestamp();

// Opens the copy file and sets g_output, unless the name is empty or a copy file is open. Throws FileError when
// something that is not the run's own file is at the name (see open_own_file).
void open_output_log(const std::string& name);
void close_output_log();
// Flushes, and tells whether all text so far has reached standard output and the copy file.
[[nodiscard]] bool is_output_complete();

// While it lives, the copy file receives only what is given to write(): for a command whose product that file is.
class LogReservation {
 public:
  LogReservation();
  ~LogReservation();
  LogReservation(const LogReservation&) = delete;
  LogReservation& operator=(const LogReservation&) = delete;

  void write(std::string_view text);

 private:
  std::FILE* file_;
};

// Sends the copy to another file for a while, in place of -output's.
class LogRedirection {
 public:
  // Truncates the file, which must be the run's own (see open_own_file). Throws FileError.
  explicit LogRedirection(const std::string& path);
  ~LogRedirection();
  LogRedirection(const LogRedirection&) = delete;
  LogRedirection& operator=(const LogRedirection&) = delete;

  // Throws FileError unless all text so far has reached the file.
  void flush();

 private:
  std::FILE* saved_file_;
  std::string saved_name_;
};
