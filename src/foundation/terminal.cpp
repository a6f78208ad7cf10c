/*
 * Writes wrapped, paged text to the screen and reads keys, words and passwords from standard
 * input. Printed lines pass through end_paged_line, which counts them and stops for a key when the
 * screen is full. Input is taken byte by byte through read_byte, and functions that want single
 * keys hold a SilentKeyboard meanwhile, which puts the terminal's settings back afterwards. The
 * line count is shared, unguarded state.
 */
#include "foundation/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "foundation/console.h"
#include "foundation/interrupt.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace {

constexpr int kMaxColumns = 200;
constexpr int kControlC = 3;

int paged_lines = 0;  // since the last prompt

// While it lives, keys arrive one by one and are not echoed.
class SilentKeyboard {
 public:
  SilentKeyboard() {
    // Without this, an interrupt could strike while saved_ is being filled or the settings are
    // being changed. When standard input is no terminal, saved_ stays empty and there is nothing
    // to restore.
    const auto hold = hold_off_interrupt();
    if (termios settings; tcgetattr(STDIN_FILENO, &settings) == 0) {
      saved_ = settings;
      settings.c_lflag &= ~(ECHO | ICANON);
      settings.c_cc[VMIN] = 1;
      settings.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    }
  }
  ~SilentKeyboard() { restore(); }

 private:
  void restore() const {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
  }

  std::optional<termios> saved_;
  // Declared after saved_, so it is destroyed first and its callback never meets a dead member. An
  // interrupt just after the destructor's own restore merely sets the same settings again.
  InterruptGuard guard_{InterruptStage::kTerminal, [this] { restore(); }};
};

// Unbuffered, because what follows an answer on standard input may be the data of -stdin.
int read_byte() {
  flush_console();
  unsigned char byte;
  ssize_t count;
  do {
    count = read(STDIN_FILENO, &byte, 1);
  } while (count < 0 && errno == EINTR);
  // The byte is unsigned, so 0xFF comes back as 255 and cannot be mistaken for EOF.
  return count == 1 ? byte : EOF;
}

void end_paged_line() {
  constexpr int kDefaultRows = 30;
  print_to_screen("\n");
  const auto size = terminal_size();
  if (!size) return;  // nobody would see a prompt in a file or a pipe
  const int rows = size->rows > 1 && size->rows <= 200 ? size->rows : kDefaultRows;
  // One row is left for the prompt: on 24 rows it appears after 23 lines. Heights of 1 or less, or
  // above 200, are not believed and count as 30.
  if (++paged_lines != rows - 1) return;
  print_to_screen("-- More (q, Q or control C to exit) --");
  read_key(true);
  print_to_screen("\r\033[K");
  paged_lines = 0;
}

// Where a line of at most `width` columns ends: after the last space that fits, or at the width for a longer word.
size_t line_break(std::string_view text, size_t width) {
  if (text.size() <= width) return text.size();
  // The search may hit the column just past the width, as that space is not printed: "hello world"
  // at width 5 breaks after "hello". A space with nothing but spaces before it is passed over,
  // since breaking there would give a blank line.
  const size_t space = text.rfind(' ', width);
  return space == text.npos || space == 0 || text.find_first_not_of(' ') >= space ? width : space;
}

// A switch's text goes on below itself, in its own column.
size_t hanging_indent(std::string_view text, size_t width) {
  constexpr size_t kSwitchTextColumn = 18;
  const bool is_switch = text.starts_with("+ : ") || text.starts_with("<>: ");
  return is_switch && width > 2 * kSwitchTextColumn ? kSwitchTextColumn : 0;
}

}  // namespace

bool is_screen_terminal() {
  static const bool is_terminal = isatty(STDOUT_FILENO) != 0;
  return is_terminal;
}

std::optional<TerminalSize> terminal_size() {
  if (!is_screen_terminal()) return std::nullopt;
  winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

int get_terminal_columns() {
  const auto size = terminal_size();
  return size ? std::min(size->columns, kMaxColumns) : 80;
}

void print_paged(std::string_view text, bool no_newline) {
  const int width = get_terminal_columns() - 2;
  // Two columns stay free at the edge. If fewer than two exist, the text goes out unwrapped and
  // uncounted.
  if (width < 0) return print_to_screen(std::string(text) + (no_newline ? "" : "\n"));
  if (!no_newline && text == "\n") return end_paged_line();
  // With a width of 0, line_break would take nothing and the loop below would never end.
  if (width == 0) return;
  if (no_newline) return print_to_screen(text);

  const size_t columns = static_cast<size_t>(width);
  const std::string indent(hanging_indent(text, columns), ' ');
  for (std::string_view rest = text, lead;; lead = indent) {
    const size_t end = line_break(rest, columns - lead.size());
    print_to_screen(std::string(lead) + std::string(rest.substr(0, end)));
    end_paged_line();
    rest.remove_prefix(end);
    // Drops the spaces at the break, so that a continuation starts with a word; when only spaces
    // are left, the minimum takes them all.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (rest.empty()) return;
  }
}

void print_help_line(std::string_view text) {
  print_to_log(std::string(text) + '\n');
  if (!g_silent) print_paged(text);
}

void print_separator_paged(char character) {
  const auto size = terminal_size();
  // Four columns less than the terminal has, and at most 96: 80 columns give 76, 120 give 96. A
  // width of 9 or less also gives 96.
  const int width = !size ? 76 : size->columns > 9 ? std::min(size->columns, 100) - 4 : 96;
  print_help_line(std::string(width, character));
}

KeyPoll poll_key(int key) {
  // The mode must change before the poll, as a terminal in line mode reports no input until Enter
  // is pressed. A key other than the wanted one is consumed all the same.
  const SilentKeyboard keyboard;
  flush_console();
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN};
  if (poll(&input, 1, 0) <= 0) return KeyPoll::kNothing;
  const int byte = read_byte();
  if (byte == EOF) return KeyPoll::kEndOfInput;
  return key == 0 || byte == key ? KeyPoll::kPressed : KeyPoll::kNothing;
}

int read_key(bool may_quit) {
  const SilentKeyboard keyboard;
  const int key = read_byte();
  // Ctrl-C usually arrives as a signal, because SilentKeyboard leaves signal keys on; the byte is
  // seen when the terminal does not turn it into one.
  if (may_quit && (key == 'q' || key == 'Q' || key == kControlC)) {
    print_message("\n\n");
    exit_program();
  }
  return key;
}

std::string read_token() {
  constexpr size_t kMaxLength = 80;
  int byte = read_byte();
  while (std::isspace(byte)) byte = read_byte();
  std::string token;
  // The byte that ends the word is consumed too. No byte beyond it is read, so the rest stays for
  // whoever reads next.
  for (; byte != EOF && !std::isspace(byte) && token.size() < kMaxLength; byte = read_byte()) {
    token.push_back(static_cast<char>(byte));
  }
  return token;
}

bool confirm_captcha(std::string_view word, std::string_view command) {
  // An empty word must be refused, because read_token returns an empty string at the end of the
  // input, which would count as a confirmation.
  if (word.empty() || command.empty()) return false;
  print_to_screen("\nTo confirm a dangerous command\n>>> " + std::string(command) +
                  "\nenter EXACTLY the capcha, then press CR (return)\n"
                  "Entering anything else will quit.\n"
                  "\nCaptcha to continue:     " +
                  std::string(word) + "\n");
  if (read_token() != word) {
    print_to_screen("Wrong captcha\n");
    return false;
  }
  print_message("21050: Captcha OK\n");
  return true;
}

std::optional<std::string> read_password() {
  const SilentKeyboard keyboard;
  print_notice("\n");
  print_notice("40097: Enter password :");

  std::string password;
  int byte;
  while ((byte = read_byte()) != '\n' && byte != EOF) {
    password.push_back(static_cast<char>(byte));
    print_notice("*");
  }
  print_notice("\n");
  // An empty line is an answer and gives an empty password; a last line without a newline counts
  // as well.
  if (byte == EOF && password.empty()) return std::nullopt;
  return password;
}
