/*
 * Sends what the program prints to the screen, to standard error and to an optional copy file. The
 * printers format a text first and then hand it to a few functions that write it in full to the
 * copy and in a reduced form to the screen: without its number unless under -debug, with control
 * characters in names escaped, and without progress lines in a pipe. One mutex guards the streams
 * and the flags they share, and it is recursive because these functions call each other while they
 * hold it.
 */
#include "foundation/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <span>

#include "foundation/file.h"
#include "foundation/own_files.h"
#include "foundation/run_end.h"
#include "foundation/scoped_override.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

constexpr size_t kNumberDigits = 5;

std::recursive_mutex console_mutex;
// Guarded by console_mutex.
std::FILE* log_copy_file = nullptr;
// Never reset: one failure makes is_output_complete answer false for the rest of the run.
bool log_failed = false;
// While it is true, write_to_screen leaves the flushing to the stream's own buffer.
bool screen_may_lag = false;
// Set when the silence was imposed by reserve_standard_output and not chosen before; notices then
// still reach standard error.
bool notices_break_silence = false;

void write_to(std::FILE* stream, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
}

// A progress line is of no use later, so it is not held back even in a pipe.
void write_to_screen(std::string_view text) {
  write_to(stdout, text);
  if (!screen_may_lag && (is_screen_terminal() || text.ends_with('\r'))) std::fflush(stdout);
}

// What a pipe or a file keeps of a text: a terminal would write over all before the last carriage return, so a
// progress line, which ends in one, leaves nothing there.
std::string_view settled(std::string_view shown) {
  // In a pipe "10%\r20%\rdone\n" leaves "done\n", and "50%\r" leaves nothing.
  if (is_screen_terminal()) return shown;
  const size_t last_return = shown.rfind('\r');
  return last_return == shown.npos ? shown : shown.substr(last_return + 1);
}

// Where the number of a numbered text begins: after the line breaks that may lead it.
size_t number_start(std::string_view text) { return std::min(text.find_first_not_of('\n'), text.size()); }

bool is_numbered(std::string_view text) {
  text.remove_prefix(number_start(text));
  // Needs five digits, a colon and at least one more character. The size is tested first, as the
  // other two tests read that far.
  return text.size() >= kNumberDigits + 2 && text[kNumberDigits] == ':' &&
         std::all_of(text.begin(), text.begin() + kNumberDigits, is_digit);
}

// The text without its number, and without the space after that.
std::string without_number(std::string_view text) {
  const size_t start = number_start(text);
  // The position just after the colon, which exists because callers have checked is_numbered:
  // "\n12345: Hi" becomes "\nHi".
  const size_t end = start + kNumberDigits + 1;
  return std::string(text.substr(0, start)).append(text.substr(text[end] == ' ' ? end + 1 : end));
}

void show_numbered(std::string_view text) {
  if (!g_debug) return write_to_screen(without_number(text));
  const size_t start = number_start(text);
  // The leading line breaks go out first, so that the timestamp and the number stand on the new
  // line with their text.
  write_to_screen(text.substr(0, start));
  text.remove_prefix(start);
  if (g_debug3) {
    set_color_yellow();
    // Does not come back here: a timestamp begins with a date such as "05/03/", which is_numbered
    // refuses.
    print_timestamp();
  }
  set_color_green();
  write_to_screen(text.substr(0, kNumberDigits + 1));
  reset_color();
  write_to_screen(text.substr(kNumberDigits + 1));
}

// What a numbered text shows: its number only under -debug.
std::string shown_number(std::string_view text) {
  return is_numbered(text) && !g_debug ? without_number(text) : std::string(text);
}

// The copy file receives the text, the screen what it shows of it.
void print_formatted(std::string_view text, std::string_view shown) {
  // Held over the copy and the screen, so that texts from two threads cannot mix and arrive in the
  // same order in both.
  const auto lock = lock_console();
  if (log_copy_file != nullptr && g_debug3) print_to_log(format_timestamp());
  print_to_log(text);
  // Silence concerns the screen alone; the copy already has the text.
  if (g_silent) return;
  // Comes before the test for a number, which may stand right after the last carriage return.
  shown = settled(shown);
  is_numbered(shown) ? show_numbered(shown) : write_to_screen(shown);
}

void print_formatted(std::string_view text) { print_formatted(text, text); }

void print_lagging(std::string_view text) {
  const auto lock = lock_console();
  const ScopedOverride lagging(screen_may_lag, true);
  print_formatted(text);
}

// When g_stdout is set, standard output carries data, and a notice goes to standard error instead.
// Otherwise it is printed like any other text.
void print_clear_of_data(std::string_view text, std::string_view shown) {
  if (!g_stdout) return print_formatted(text, shown);
  const auto lock = lock_console();
  print_to_log(text);
  if (g_silent && !notices_break_silence) return;
  // What was printed before must leave the buffer first, or the notice could overtake it where
  // both streams end in the same place.
  std::fflush(stdout);
  write_to(stderr, shown_number(shown));
}

void print_clear_of_data(std::string_view text) { print_clear_of_data(text, text); }

// Unlike the notices, this heeds neither g_silent nor g_stdout.
void print_to_standard_error(std::string_view text, std::string_view shown) {
  const auto lock = lock_console();
  print_to_log(text);
  std::fflush(stdout);
  write_to(stderr, shown_number(shown));
}

// Does not look for a number, so a file named "12345: x" is printed whole.
void print_shown(std::string_view text, std::string_view shown, std::FILE* stream) {
  const auto lock = lock_console();
  print_to_log(text);
  if (g_silent) return;
  if (stream == stdout) return write_to_screen(settled(shown));
  std::fflush(stdout);
  write_to(stream, shown);
}

constexpr bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// The length of the valid UTF-8 sequence that begins the text; 0 when it begins otherwise.
size_t utf8_length(std::string_view text) {
  // The text must not be empty, as its first byte is read unchecked.
  const auto byte = [text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // The bounds of the second byte exclude overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : low;
    high = lead == 0xed ? 0x9f : high;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : low;
    high = lead == 0xf4 ? 0x8f : high;
  }
  // The length is tested before the second byte is read. The bytes e0 80 80 fail here, as e0
  // demands at least a0 next.
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

// The length of the character that begins the text when it shows as it is; 0 for a control character, which the
// C1 controls are too, as UTF-8 and as lone bytes, which an 8-bit terminal obeys.
size_t plain_length(std::string_view text) {
  const auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return is_control(first) ? 0 : 1;
  const size_t length = utf8_length(text);
  // A byte that begins no valid sequence passes as one character from a0 up; 80 to 9f are control
  // characters of 8-bit sets.
  if (length == 0) return first < 0xa0 ? 0 : 1;
  return first == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0 ? 0 : length;
}

// Steps by whole characters: in c5 9b the second byte belongs to a letter and must not be taken
// for a lone control byte.
bool holds_control(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const size_t length = plain_length(name.substr(i));
    if (length == 0) return true;
    i += length;
  }
  return false;
}

std::string escape_of(char byte) {
  switch (byte) {
    case '\n':
      return "\\n";
    case '\t':
      return "\\t";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    default:
      // Without the cast a byte such as 9b would be extended as a negative number and print as
      // ffffff9b where char is signed.
      return format_text("\\x%02x", static_cast<unsigned char>(byte));
  }
}

// Writes to the screen only, so the copy file holds no colour sequences.
void set_color(std::string_view sequence) {
  if (!g_nocolor && is_screen_terminal()) print_to_screen(sequence);
}

// For sequences that move or clear. Unlike set_color it ignores g_nocolor but heeds g_silent and
// g_noconsole.
void control_console(std::string_view sequence) {
  if (!g_silent && !g_noconsole && terminal_size()) print_to_screen(sequence);
}

std::string rule_of(char character) {
  const auto size = terminal_size();
  // 80 columns give 76, 250 give 196, and a reported width of 9 or less gives 96; 76 stands in
  // when there is no terminal size.
  const int width = !size ? 76 : size->columns > 9 ? std::min(size->columns, 200) - 4 : 96;
  return std::string(width, character);
}

void print_banner(std::span<const char* const> rows) {
  // Keeps the lock over all rows, so that no other thread prints between them.
  const auto lock = lock_console();
  print_message("\n\n");
  for (const char* row : rows) print_message("%s\n", row);
  print_message("\n\n");
}

// ferror also reveals a write that failed earlier, which a flush that succeeds now would not
// report.
bool flushes_cleanly(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

}  // namespace

// C's variable arguments can only be picked up in the function that receives them.
#define DEFINE_PRINTER(name, condition, print)                \
  void name(const char* format, ...) {                        \
    if (!(condition)) return;                                 \
    std::va_list arguments;                                   \
    va_start(arguments, format);                              \
    const std::string text = vformat_text(format, arguments); \
    va_end(arguments);                                        \
    print(text);                                              \
  }
// The condition is read at each call, so a switch that changes during the run takes effect at
// once. It spares the formatting, but not the evaluation of the arguments.
DEFINE_PRINTER(print_message, true, print_formatted)
DEFINE_PRINTER(print_verbose, g_verbose, print_formatted)
DEFINE_PRINTER(print_debug, g_debug, print_formatted)
DEFINE_PRINTER(print_debug2, g_debug2, print_formatted)
DEFINE_PRINTER(print_debug3, g_debug3, print_formatted)
DEFINE_PRINTER(print_notice, true, print_clear_of_data)
DEFINE_PRINTER(print_unflushed, true, print_lagging)
#undef DEFINE_PRINTER

void print_raw(std::string_view text, std::FILE* stream) { print_shown(text, text, stream); }

// Backslashes are doubled only in a name that needs escapes at all. Such a name can then not be
// confused with one that really holds a backslash and an n, while an ordinary name with a
// backslash stays as it is.
std::string visible_name(std::string_view name) {
  if (!holds_control(name)) return std::string(name);
  std::string shown;
  for (size_t i = 0; i < name.size();) {
    const size_t length = name[i] == '\\' ? 0 : plain_length(name.substr(i));
    // Both branches become a view; the string from escape_of lives until the end of this
    // statement, long enough to be appended.
    shown += length == 0 ? escape_of(name[i]) : name.substr(i, length);
    // A control character has length 0, so at least one byte is passed over and the loop ends.
    i += std::max<size_t>(length, 1);
  }
  return shown;
}

void print_name(std::string_view name, std::FILE* stream) { print_shown(name, visible_name(name), stream); }

namespace {

// What the screen shows of a text that holds these names.
std::string shown_naming(std::string text, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    // Works on the finished text, so a name must be given just as it was formatted into it, or it
    // is not found. An empty name holds no control character and is skipped.
    if (holds_control(name)) text = replace_all(text, name, visible_name(name));
  }
  return text;
}

}  // namespace

// These printers pass on two texts: the copy file receives the names as they are, the screen with
// their control characters escaped.
#define DEFINE_NAMING_PRINTER(name, print)                                            \
  void name(std::initializer_list<std::string_view> names, const char* format, ...) { \
    std::va_list arguments;                                                           \
    va_start(arguments, format);                                                      \
    const std::string text = vformat_text(format, arguments);                         \
    va_end(arguments);                                                                \
    print(text, shown_naming(text, names));                                           \
  }
DEFINE_NAMING_PRINTER(print_naming, print_formatted)
DEFINE_NAMING_PRINTER(print_notice_naming, print_clear_of_data)
DEFINE_NAMING_PRINTER(print_error_naming, print_to_standard_error)
#undef DEFINE_NAMING_PRINTER

NamingText& NamingText::operator+=(std::string_view text) {
  text_ += text;
  shown_ += text;
  return *this;
}

// Only names are escaped; the text added by += may contain line ends and goes into both forms
// unchanged.
void NamingText::add_name(std::string_view name) {
  text_ += name;
  shown_ += visible_name(name);
}

void NamingText::print() const { print_shown(text_, shown_, stdout); }

void reserve_standard_output() {
  const auto lock = lock_console();
  // exchange returns the earlier g_silent, so the flag is set only if the run was not silent
  // before. A second call finds it silent, and the |= keeps the first answer.
  notices_break_silence |= !std::exchange(g_silent, true);
}

void print_to_screen(std::string_view text) {
  const auto lock = lock_console();
  write_to_screen(text);
}

void print_to_log(std::string_view text) {
  const auto lock = lock_console();
  if (log_copy_file != nullptr) write_to(log_copy_file, text);
}

void flush_console() {
  const auto lock = lock_console();
  std::fflush(stdout);
  if (log_copy_file != nullptr) std::fflush(log_copy_file);
}

// The caller must keep the result in a variable: a discarded lock is released at once.
std::unique_lock<std::recursive_mutex> lock_console() { return std::unique_lock(console_mutex); }

// As long as the object lives, other threads cannot print and lines are not flushed one by one.
WholeLines::WholeLines() : lock_(lock_console()), lagging_(screen_may_lag, true) {}

void set_color_red() { set_color("\033[1;31m"); }
void set_color_green() { set_color("\033[1;32m"); }
void set_color_yellow() { set_color("\033[1;33m"); }
void set_color_highlight() { set_color("\033[30m\033[102m"); }
void reset_color() { set_color("\033[0m"); }
// Goes out under g_nocolor too, where reset_color does nothing.
void reset_console_color() { control_console("\033[0m"); }

void hide_cursor() { control_console("\033[?25l\033[0m"); }
void show_cursor() { control_console("\033[?25h\033[0m"); }
void move_cursor_up(size_t rows) { control_console(format_text("\033[%zuA\033[0m", rows)); }
void move_cursor_down(size_t rows) { control_console(format_text("\033[%zuB", rows)); }
void move_cursor_to_row(size_t row) { control_console(format_text("\033[%zu;0H\033[0m", row)); }
void clear_terminal() { control_console("\033[2J\033[1;1H\033[0m"); }

void print_rule(char character) { print_formatted(rule_of(character)); }
void print_rule_line(char character) { print_formatted(rule_of(character) + '\n'); }

void print_separator(char character) {
  if (!g_vesko) print_rule_line(character);
}

// clang-format off
void print_banner_ok() {
  static constexpr const char* kRows[] = {
      "####### #    #",
      "#     # #   #",
      "#     # #  #",
      "#     # ###!",
      "#     # #  #",
      "#     # #   #",
      "####### #    #"};
  print_banner(kRows);
}

void print_banner_warning() {
  static constexpr const char* kRows[] = {
      "#     #    #    ######  #     # ### #     #  #####",
      "#  #  #   # #   #     # ##    #  #  ##    # #     #",
      "#  #  #  #   #  #     # # #   #  #  # #   # #",
      "#  #  # #     # ######  #  #  #  #  #  #  # #  ####",
      "#  #  # ####### #   #   #   # #  #  #   # # #     #",
      "#  #  # #     # #    #  #    ##  #  #    ## #     #",
      " ## ##  #     # #     # #     # ### #     #  #####"};
  print_banner(kRows);
}

void print_banner_error() {
  static constexpr const char* kRows[] = {
      "####### ######  ######  ####### ######  ###",
      "#       #     # #     # #     # #     # ###",
      "#       #     # #     # #     # #     # ###",
      "#####   ######  ######  #     # ######   #",
      "#       #   #   #   #   #     # #   #",
      "#       #    #  #    #  #     # #    #  ###",
      "####### #     # #     # ####### #     # ###"};
  print_banner(kRows);
}
// clang-format on

std::string format_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  if (localtime_r(&now, &local) == nullptr) {
    // Not through print_message: with a copy file under -debug3 that calls format_timestamp again,
    // without end.
    print_to_screen(shown_number("18457: Cannot read the local time\n"));
    stop_with_failure();
  }
  return format_text("%02d/%02d/%d %02d:%02d:%02d ", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                     local.tm_hour, local.tm_min, local.tm_sec);
}

void print_timestamp() { print_formatted(format_timestamp()); }

namespace {

// Null, with the reason in errno, when it cannot be opened.
std::FILE* open_log_file(const std::string& path) {
  File file = open_own_file(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return nullptr;
  std::FILE* stream = fdopen(file.descriptor(), "wb");
  // The stream owns the descriptor once fdopen has succeeded. Until then File does, and closes it
  // on failure.
  if (stream != nullptr) static_cast<void>(file.release());
  return stream;
}

}  // namespace

void open_output_log(const std::string& name) {
  const auto lock = lock_console();
  // The first copy file stays: later calls change nothing while it is open.
  if (name.empty() || log_copy_file != nullptr) return;
  g_output = name;
  log_copy_file = open_log_file(name);
  if (log_copy_file != nullptr) return;
  // Remembered for is_output_complete, as the run goes on without its copy.
  log_failed = true;
  const std::string message =
      format_text("28342: Cannot create the copy file %s: %s\n", name.c_str(), std::strerror(errno));
  g_stdout ? write_to(stderr, shown_number(message)) : write_to_screen(shown_number(message));
}

void close_output_log() {
  const auto lock = lock_console();
  if (log_copy_file == nullptr) return;
  // The stream must be asked before fclose, which destroys it along with its error state.
  if (!flushes_cleanly(log_copy_file)) log_failed = true;
  // The pointer is cleared before the closing, so that nothing can be written to a closed stream.
  if (std::fclose(std::exchange(log_copy_file, nullptr)) != 0) log_failed = true;
}

bool is_output_complete() {
  const auto lock = lock_console();
  if (log_copy_file != nullptr && !flushes_cleanly(log_copy_file)) log_failed = true;
  // Standard output comes first in the expression, so it is flushed even when the copy has already
  // failed.
  return flushes_cleanly(stdout) && !log_failed;
}

LogReservation::LogReservation() {
  const auto lock = lock_console();
  // With the shared pointer empty, ordinary printing skips the copy file, and only write reaches
  // it until the destructor puts it back.
  file_ = std::exchange(log_copy_file, nullptr);
}

LogReservation::~LogReservation() {
  const auto lock = lock_console();
  log_copy_file = file_;
}

void LogReservation::write(std::string_view text) {
  if (file_ != nullptr) write_to(file_, text);
}

LogRedirection::LogRedirection(const std::string& path) {
  const auto lock = lock_console();
  std::FILE* file = open_log_file(path);
  // Thrown before anything is replaced, so the earlier copy file and its name stay in use.
  if (file == nullptr) throw FileError("create", path, errno);
  // Redirections may be nested if they end in reverse order, as each puts back the file that it
  // found.
  saved_file_ = std::exchange(log_copy_file, file);
  saved_name_ = std::exchange(g_output, path);
}

LogRedirection::~LogRedirection() {
  const auto lock = lock_console();
  std::fclose(std::exchange(log_copy_file, saved_file_));
  g_output = std::move(saved_name_);
}

// Reports what the destructor cannot: that one closes the file without looking at the result, so a
// caller who needs the whole file must flush before.
void LogRedirection::flush() {
  const auto lock = lock_console();
  if (!flushes_cleanly(log_copy_file)) throw FileError("write", g_output, errno);
}
