/*
 * Drives the program through a pseudo-terminal, because paging, the password prompt and the echo
 * setting need a terminal to act on. A session starts the program in a child process, waits for a
 * known text before it types, and collects the exit status at the end. Keys sent before the prompt
 * has appeared would race with the program's change of the terminal settings.
 */
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <csignal>

#include "support/sandbox.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The program on a pseudo-terminal of 80 by 24, with the test at the keyboard.
class Session {
 public:
  explicit Session(const std::string& arguments) {
    // With exec the program replaces the shell, so child_ is the program itself: a kill reaches
    // it, and the wait gives its own status.
    const std::string command = "exec '" + program_path() + "' " + arguments;
    const winsize size{.ws_row = 24, .ws_col = 80};
    if (openpty(&keyboard_, &terminal_, nullptr, nullptr, &size) != 0) throw std::runtime_error("no pseudo-terminal");
    if ((child_ = fork()) != 0) return;
    login_tty(terminal_);
    execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
    _exit(127);
  }
  ~Session() {
    // After exit_status() child_ is 0, and kill(0, ...) would signal the whole process group of
    // the test.
    if (child_ > 0 && kill(child_, SIGKILL) == 0) waitpid(child_, nullptr, 0);
    close(keyboard_);
    close(terminal_);
  }

  // Waits for the text to appear, and returns the screen since the last call.
  std::string await(const std::string& text) {
    std::string screen;
    char byte;
    pollfd output{.fd = keyboard_, .events = POLLIN};
    // One byte at a time, so that nothing behind the text is consumed and the next call starts
    // right after it.
    while (!screen.ends_with(text)) {
      if (poll(&output, 1, 60'000) != 1 || read(keyboard_, &byte, 1) != 1) throw std::runtime_error("stuck: " + screen);
      screen += byte;
    }
    return screen;
  }
  void type(std::string_view keys) { ASSERT_EQ(write(keyboard_, keys.data(), keys.size()), std::ssize(keys)); }
  bool echoes() const {
    // The test keeps its own descriptor of the terminal open, so the settings can still be read
    // after the program has ended.
    termios settings;
    return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }
  int exit_status() {
    int status = 0;
    waitpid(std::exchange(child_, 0), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int keyboard_ = -1;
  int terminal_ = -1;
  pid_t child_ = 0;
};

using Terminal = Sandbox;

TEST_F(Terminal, ThePagerWaitsAfterEachScreenAndQuitsOnRequest) {
  const std::string prompt = "-- More (q, Q or control C to exit) --\r";
  Session session("h full");
  session.await(prompt);
  session.type(" ");
  session.await(prompt);
  session.type("q");
  EXPECT_EQ(session.exit_status(), 0);
}

TEST_F(Terminal, APastedPasswordIsNeverEchoed) {
  write_file("f", "data");
  Session session("a a.zpaq f -key");
  session.await("Enter password :");
  session.type("s3cret\n");
  EXPECT_THAT(session.await("(all OK)"), AllOf(HasSubstr("******"), Not(HasSubstr("3cr"))));
  EXPECT_EQ(session.exit_status(), 0);
  EXPECT_THAT(run("t a.zpaq -key s3cret"), ExitsWith(0));
}

TEST_F(Terminal, ControlCAtThePromptRestoresTheTerminal) {
  Session session("a a.zpaq f -key");
  session.await("Enter password :");
  EXPECT_FALSE(session.echoes());
  session.type("\x03");
  session.await("Stopped by Ctrl-C");
  EXPECT_EQ(session.exit_status(), 1);
  EXPECT_TRUE(session.echoes());
}

}  // namespace
