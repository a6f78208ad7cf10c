#include "foundation/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <stdexcept>
#include <utility>

#include "foundation/console.h"
#include "foundation/file.h"
#include "foundation/interrupt.h"
#include "foundation/text.h"

namespace {

constexpr int kNotRun = -1;

// Unlike system() and popen(), this unblocks the signal that the interrupt watcher keeps for itself.
std::optional<pid_t> start_shell(const std::string& command, const File* output, OnInterrupt on_interrupt) {
  flush_console();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) posix_spawn_file_actions_adddup2(&actions, output->descriptor(), STDOUT_FILENO);

  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (on_interrupt == OnInterrupt::kStop) {
    posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, named by its id
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  const char* arguments[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child;
  const int error = posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char**>(arguments), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? std::optional(child) : std::nullopt;
}

// Leaves it unreaped, so that its id stays its own.
void wait_for_end(pid_t child) {
  siginfo_t end;
  while (waitid(P_PID, child, &end, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

int wait_for(pid_t child) {
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kNotRun;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string shell_quote(std::string_view word) {
  const auto is_plain = [](char c) { return is_letter(c) || is_digit(c) || contains("_@%+=:,./-", {&c, 1}); };
  if (!word.empty() && std::all_of(word.begin(), word.end(), is_plain)) return std::string(word);
  return "'" + replace_all(word, "'", "'\\''") + "'";
}

std::string shell_double_quote(std::string_view word) {
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '$' || c == '`' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

std::string shell_command(std::initializer_list<std::string_view> words) {
  std::string line;
  for (const std::string_view word : words) line.append(line.empty() ? "" : " ").append(shell_quote(word));
  return line;
}

void ShellResult::require_success(const std::string& command) const {
  if (!succeeded()) throw std::runtime_error(format_text("%s failed with status %d", command.c_str(), status));
}

int run_shell(const std::string& command) {
  const auto child = start_shell(command, nullptr, OnInterrupt::kFinish);
  return child ? wait_for(*child) : kNotRun;
}

ShellResult run_popen(const std::string& command, OnInterrupt on_interrupt) {
  int ends[2] = {-1, -1};
  const bool piped = pipe2(ends, O_CLOEXEC) == 0;
  File read_end(ends[0], command), write_end(ends[1], command);
  const auto child = piped ? start_shell(command, &write_end, on_interrupt) : std::nullopt;
  if (!child) {
    print_message("40958: popen kaputt\n");
    return {.status = kNotRun};
  }
  std::optional<InterruptRelay> relay;
  if (on_interrupt == OnInterrupt::kStop) relay.emplace(*child);
  write_end.close();

  std::string output = read_end.read_to_end();
  if (relay) {
    wait_for_end(*child);
    relay.reset();
  }
  ShellResult result{.output = std::move(output), .status = wait_for(*child)};
  if (result.status != kNotRun) return result;
  print_message("40981: pclose failed\n");
  return {.status = kNotRun};
}

ShellResult x_one(const std::string& command, const std::string& label) {
  if (command.empty()) return {};
  ShellResult result = run_popen(command);
  if (!label.empty()) print_verbose("37720: running        %s\n", label.c_str());
  if (result.output.empty()) {
    print_verbose("38162: x_one          %s\n", command.c_str());
  } else {
    print_debug2("37726: x_one          %s => %s\n", command.c_str(), result.output.c_str());
  }
  return result;
}

std::vector<std::string> run_command_lines(const std::string& command, const std::string& label) {
  if (command.empty()) return {};
  const ShellResult result = run_popen(command);
  if (!label.empty()) print_verbose("39147: running        %s\n", label.c_str());
  if (result.output.empty()) {
    print_verbose("39149: x_one          %s\n", command.c_str());
  } else {
    print_debug2("39153: x_one          %s => %s\n", command.c_str(), result.output.c_str());
  }
  result.require_success(command);

  std::string text = replace_all(result.output, "\r", "\n");
  text.erase(text.rfind('\n') + 1);
  std::vector<std::string> lines = split_string(text, '\n');
  for (const std::string& line : lines) print_debug2("39166: Pushato |%s|\n", line.c_str());
  return lines;
}
