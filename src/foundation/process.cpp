#include "foundation/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/console.h"
#include "foundation/file.h"
#include "foundation/interrupt.h"
#include "foundation/text.h"

namespace {

constexpr int kNotRun = -1;
constexpr int kCannotExecute = 127;

using KeeperClock = std::chrono::steady_clock;
// How long a descendant has between SIGTERM and SIGKILL, and the pause between rounds of SIGKILL.
// Within the grace, SIGTERM goes again to those that came to the keeper only as their parents ended.
constexpr std::chrono::milliseconds kGrace{2000}, kBetweenTerminations{100}, kBetweenKills{10};
// The grace once the run itself has gone, killed, which left no one to wait for what the command does on its way out.
constexpr std::chrono::milliseconds kGraceAfterTheRun{1000};

// Keeps the descriptors that the command needs, and only those: another keeper that held the write end of this
// one's pipe would hide the end of the run from it.
void keep_only_descriptors(int& life, int output) {
  if (output >= 0) dup2(output, STDOUT_FILENO);
  constexpr int kLife = STDERR_FILENO + 1;
  if (life != kLife) {
    dup2(life, kLife);
    life = kLife;
  }
  fcntl(life, F_SETFD, FD_CLOEXEC);
  if (close_range(kLife + 1, ~0U, 0) != 0) {
    for (int descriptor = kLife + 1; descriptor < static_cast<int>(sysconf(_SC_OPEN_MAX)); ++descriptor) {
      close(descriptor);
    }
  }
}

[[noreturn]] void execute_shell(const char* const* arguments) {
  struct sigaction initial {};
  initial.sa_handler = SIG_DFL;
  for (const int signal : kInterruptingSignals) {
    if (sigismember(&interrupting_signal_set(), signal) == 1) sigaction(signal, &initial, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve("/bin/sh", const_cast<char* const*>(arguments), environ);
  _exit(kCannotExecute);
}

int status_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The parent that /proc gives for the process, or 0. Async-signal-safe.
pid_t parent_of(pid_t process) {
  char path[32] = "/proc/";
  char* end = path + std::strlen(path);
  end = std::to_chars(end, path + sizeof path - 1, process).ptr;
  std::memcpy(end, "/stat", sizeof "/stat");
  const int stat = open(path, O_RDONLY | O_CLOEXEC);
  if (stat < 0) return 0;
  char text[512];
  const ssize_t length = read(stat, text, sizeof text);
  close(stat);
  // "PID (NAME) STATE PARENT ...", where the name may hold anything, parentheses too.
  const std::string_view fields(text, std::max<ssize_t>(length, 0));
  const size_t name_end = fields.rfind(')');
  if (name_end == std::string_view::npos || name_end + 4 >= fields.size()) return 0;
  pid_t parent = 0;
  std::from_chars(fields.data() + name_end + 4, fields.data() + fields.size(), parent);
  return parent;
}

// Sends the signal to every process whose chain of parents leads to `root`, but not to `root`. One that left the group,
// as with setsid, comes to the keeper only once its parent has ended, and its children later still. A process whose
// parent was seen to be one of them is signalled through a pidfd that is opened before its parent is read again, so
// that a number that another process has taken meanwhile gets nothing. Async-signal-safe.
void signal_descendants(pid_t root, int signal) {
  constexpr size_t kMostAtOnce = 1024;  // more are reached in a later round, as their parents end
  std::array<pid_t, kMostAtOnce> found;
  size_t count = 0;
  found[count++] = root;
  const auto is_found = [&](pid_t process) {
    return std::find(found.begin(), found.begin() + count, process) != found.begin() + count;
  };
  for (size_t known = 0; known != count && count < found.size();) {
    known = count;
    const int processes = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (processes < 0) return;
    alignas(dirent64) char entries[4096];
    ssize_t length;
    while ((length = getdents64(processes, entries, sizeof entries)) > 0 && count < found.size()) {
      for (ssize_t at = 0; at < length && count < found.size();) {
        const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        pid_t process = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), process).ptr != name.data() + name.size() ||
            is_found(process) || !is_found(parent_of(process)))
          continue;
        const int handle = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
        if (handle < 0 && errno == ENOSYS) {
          kill(process, signal);  // a kernel older than pidfds
        } else if (handle < 0 || !is_found(parent_of(process))) {
          if (handle >= 0) close(handle);
          continue;
        } else {
          syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0);
          close(handle);
        }
        found[count++] = process;
      }
    }
    close(processes);
  }
}

// A signal that was sent to the group before the command had joined it waits, blocked, in the keeper alone; the
// command gets it now, as it would have then. One sent in between may come twice, which ends it all the same.
// Async-signal-safe.
void pass_on_early_signals() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    if (sigismember(&pending, signal) == 1) kill(0, signal);
  }
}

// The run, through a pidfd, while it is the keeper's parent; or -1.
int open_run(pid_t run) {
  const int handle = static_cast<int>(syscall(SYS_pidfd_open, run, 0));
  if (handle < 0 || getppid() == run) return handle;
  close(handle);
  return -1;
}

// The keeper, in the child of a fork: only async-signal-safe calls. It leads the command's process group and adopts
// all that the command leaves behind, in whatever group or session. Once the run has ended, however it ended, its
// pipe says so: every descendant, in the group or not, gets SIGTERM, and SIGKILL a moment later, until none is left.
// When the command ends, what it left gets the same. The keeper ends when all of it has, with the command's status.
// It bears the run's name, so a signal that would stop the run, sent to the keeper, goes on to the run.
[[noreturn]] void keep(pid_t run, int life, int output, const char* const* arguments) {
  using namespace std::chrono_literals;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  setpgid(0, 0);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  keep_only_descriptors(life, output);
  const int run_handle = open_run(run);
  sigset_t taken_signals = interrupting_signal_set();
  sigaddset(&taken_signals, SIGCHLD);
  const int ends = signalfd(-1, &taken_signals, SFD_CLOEXEC | SFD_NONBLOCK);

  const pid_t command = fork();
  if (command == 0) execute_shell(arguments);
  if (command < 0 || ends < 0) _exit(kCannotExecute);
  pass_on_early_signals();
  int code = kCannotExecute;
  std::optional<KeeperClock::time_point> deadline;
  // Through /proc, not kill(0, …), which reaches only the group, and with SIGKILL the keeper too.
  const auto end_group = [&] {
    if (deadline) return;
    signal_descendants(getpid(), SIGTERM);
    deadline = KeeperClock::now() + kGrace;
  };
  bool has_run_gone = false;
  while (true) {
    int status;
    pid_t ended;
    while ((ended = waitpid(-1, &status, WNOHANG)) > 0) {
      if (ended != command) continue;
      code = status_code(status);
      end_group();
    }
    if (ended < 0 && errno == ECHILD) _exit(code);
    const bool is_past_grace = deadline && KeeperClock::now() >= *deadline;
    if (deadline) signal_descendants(getpid(), is_past_grace ? SIGKILL : SIGTERM);
    pollfd events[] = {{.fd = deadline ? -1 : life, .events = POLLIN},
                       {.fd = ends, .events = POLLIN},
                       {.fd = has_run_gone ? -1 : run_handle, .events = POLLIN}};
    // No timeout until the command or the run has ended; then rounds of SIGTERM until the grace is over, and past it
    // of SIGKILL, for the descendants that come to the keeper as their parents end.
    // A round that ends past the deadline waits for nothing: a negative timeout would wait for good.
    const auto left = !deadline ? -1ms
                      : is_past_grace
                          ? kBetweenKills
                          : std::clamp<std::chrono::milliseconds>(
                                std::chrono::ceil<std::chrono::milliseconds>(*deadline - KeeperClock::now()), 0ms,
                                kBetweenTerminations);
    if (poll(events, std::size(events), static_cast<int>(left.count())) > 0) {
      if (events[0].revents != 0) end_group();
      if (events[2].revents != 0) {
        has_run_gone = true;
        end_group();
        deadline = std::min(*deadline, KeeperClock::now() + kGraceAfterTheRun);
      }
      signalfd_siginfo taken;
      while (read(ends, &taken, sizeof taken) > 0) {
        if (taken.ssi_signo != SIGCHLD) syscall(SYS_pidfd_send_signal, run_handle, taken.ssi_signo, nullptr, 0);
      }
    }
  }
}

// The program is a child subreaper too, so that what a keeper held comes to it when the keeper itself is killed, as a
// `kill -9` meant for the run, which bears the same name, or the out-of-memory killer may kill it. Its children are its
// keepers, whose ids are known from their fork to their reaping, and those orphans.
std::mutex keepers_mutex;
std::vector<pid_t> keepers;                      // guarded by keepers_mutex
std::atomic<bool> has_started_a_keeper = false;  // else there is neither a keeper nor an orphan to look for

std::vector<pid_t> find_orphans() {
  const std::lock_guard lock(keepers_mutex);
  std::vector<pid_t> orphans;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    pid_t process = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), process).ptr != name.data() + name.size()) continue;
    if (parent_of(process) == getpid() && std::ranges::find(keepers, process) == keepers.end()) {
      orphans.push_back(process);
    }
  }
  return orphans;
}

// Ends what a killed keeper left as the keeper would have: SIGTERM as it comes, SIGKILL past the grace, until none is
// left. An orphan is an unreaped child, so its id stays its own; it may come a moment after the keeper has ended.
void end_orphans(KeeperClock::time_point deadline = KeeperClock::now() + kGrace) {
  std::vector<pid_t> warned;
  for (std::vector<pid_t> orphans; !(orphans = find_orphans()).empty();) {
    const bool is_past_grace = KeeperClock::now() >= deadline;
    for (const pid_t orphan : orphans) {
      const bool is_new = std::ranges::find(warned, orphan) == warned.end();
      if (is_past_grace || is_new) {
        const int signal = is_past_grace ? SIGKILL : SIGTERM;
        kill(orphan, signal);
        signal_descendants(orphan, signal);
      }
      if (is_new) warned.push_back(orphan);
      int status;
      waitpid(orphan, &status, WNOHANG);
    }
    std::this_thread::sleep_for(kBetweenKills);
  }
}

bool has_ended(pid_t child) {
  siginfo_t end{};
  return waitid(P_PID, child, &end, WEXITED | WNOHANG | WNOWAIT) != 0 || end.si_pid == child;
}

// Whether a keeper still runs. With `kills`, each that does is killed, with all that it holds first; under the lock,
// so that none is reaped meanwhile, and its id given to another.
bool has_running_keepers(bool kills) {
  const std::lock_guard lock(keepers_mutex);
  bool is_any_running = false;
  for (const pid_t keeper : keepers) {
    if (has_ended(keeper)) continue;
    is_any_running = true;
    if (!kills) continue;
    signal_descendants(keeper, SIGKILL);
    kill(keeper, SIGKILL);
  }
  return is_any_running;
}

// A keeper ends by a signal only when it is killed.
void end_orphans_of_killed(pid_t keeper) {
  siginfo_t end{};
  const bool has_ended = waitid(P_PID, keeper, &end, WEXITED | WNOHANG | WNOWAIT) == 0 && end.si_pid == keeper;
  if (has_ended && end.si_code != CLD_EXITED) end_orphans();
}

// A started command: its keeper, and the pipe whose end tells the keeper that the run has ended.
struct Started {
  pid_t keeper;
  File life;
};

std::optional<Started> start_shell(const std::string& command, const File* output) {
  static const bool is_subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  static_cast<void>(is_subreaper);
  flush_console();
  int life[2];
  if (pipe2(life, O_CLOEXEC) != 0) return std::nullopt;
  const char* arguments[] = {"sh", "-c", command.c_str(), nullptr};
  const int output_descriptor = output != nullptr ? output->descriptor() : -1;
  const pid_t run = getpid();
  std::unique_lock registration(keepers_mutex);
  const pid_t keeper = fork();
  if (keeper == 0) keep(run, life[0], output_descriptor, arguments);
  if (keeper > 0) {
    keepers.push_back(keeper);
    has_started_a_keeper = true;
  }
  registration.unlock();
  close(life[0]);
  File life_end(life[1], "pipe");
  if (keeper < 0) return std::nullopt;
  // Also here, so that the group exists before anyone sends to it.
  setpgid(keeper, keeper);
  return Started{keeper, std::move(life_end)};
}

// How long a command may still run once the run has been interrupted.
std::chrono::milliseconds bound_after_interrupt(OnInterrupt on_interrupt) {
  using namespace std::chrono_literals;
  switch (on_interrupt) {
    case OnInterrupt::kStop:
      return 500ms;  // it has had the signal, but may ignore it, as one started with `&` by a script ignores SIGINT
    case OnInterrupt::kFinish:
      return 2s;
    case OnInterrupt::kReport:
      return 10s;
  }
  return 0ms;
}

// Reads the command's output, if it has any, to its end, and waits for the keeper to end, leaving it unreaped so that
// its id stays its own. Once the run has been interrupted the command has a bound, past which its keeper is told that
// the run has ended, which ends all that the keeper holds within its grace.
class Finish {
 public:
  Finish(Started& child, const std::string& command, OnInterrupt on_interrupt)
      : child_(child),
        command_(command),
        bound_(bound_after_interrupt(on_interrupt)),
        keeper_(static_cast<int>(syscall(SYS_pidfd_open, child.keeper, 0)), "keeper") {}

  std::string output_of(const File& output) {
    std::string text;
    wait(&output, &text);
    return text;
  }

  void end() { wait(nullptr, nullptr); }

 private:
  void wait(const File* output, std::string* text) {
    bool has_ended = !keeper_;  // without a pidfd, only the unbounded wait below
    while (output != nullptr || !has_ended) {
      pollfd events[] = {{.fd = output != nullptr ? output->descriptor() : -1, .events = POLLIN},
                         {.fd = has_ended ? -1 : keeper_.descriptor(), .events = POLLIN},
                         {.fd = deadline_ ? -1 : interrupt_notice(), .events = POLLIN}};
      if (poll(events, std::size(events), milliseconds_left()) < 0 && errno != EINTR) break;
      if (events[0].revents != 0 && !read_some(*output, *text)) output = nullptr;
      if (events[1].revents != 0) {
        has_ended = true;
        end_orphans_of_killed(child_.keeper);
      }
      if (events[2].revents != 0) deadline_ = KeeperClock::now() + bound_;
      if (deadline_ && child_.life && KeeperClock::now() >= *deadline_) end_keeper();
    }
    siginfo_t end;
    while (waitid(P_PID, child_.keeper, &end, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
  }

  int milliseconds_left() const {
    if (!deadline_ || !child_.life) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - KeeperClock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
  }

  // False at the end of the output.
  static bool read_some(const File& output, std::string& text) {
    char buffer[4096];
    const ssize_t length = read(output.descriptor(), buffer, sizeof buffer);
    if (length > 0) text.append(buffer, length);
    return length > 0 || (length < 0 && (errno == EINTR || errno == EAGAIN));
  }

  void end_keeper() {
    child_.life.close();
    print_message("40990: Ending %s, which runs on %.1f seconds after the interrupt\n", command_.c_str(),
                  std::chrono::duration<double>(bound_).count());
  }

  Started& child_;
  const std::string& command_;
  const std::chrono::milliseconds bound_;
  const File keeper_;
  std::optional<KeeperClock::time_point> deadline_;
};

int wait_for(pid_t keeper) {
  const std::lock_guard lock(keepers_mutex);
  std::erase(keepers, keeper);
  int status;
  while (waitpid(keeper, &status, 0) < 0) {
    if (errno != EINTR) return kNotRun;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

void end_commands_before_exit() {
  if (!has_started_a_keeper) return;
  // Past the grace, rounds of SIGKILL; past the last round, a keeper that even that cannot end is given up.
  constexpr std::chrono::milliseconds kLastRound{1000};
  const auto deadline = KeeperClock::now() + kGrace;
  // Each keeper ends its command within its own bounds; past the grace it is killed.
  for (auto now = KeeperClock::now(); has_running_keepers(now >= deadline); now = KeeperClock::now()) {
    if (now >= deadline + kLastRound) break;
    std::this_thread::sleep_for(kBetweenKills);
  }
  end_orphans(deadline);
}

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

int run_shell(const std::string& command, OnInterrupt on_interrupt) {
  auto child = start_shell(command, nullptr);
  if (!child) return kNotRun;
  std::optional<InterruptRelay> relay(std::in_place, child->keeper, on_interrupt == OnInterrupt::kStop);
  Finish(*child, command, on_interrupt).end();
  relay.reset();
  return wait_for(child->keeper);
}

ShellResult run_popen(const std::string& command, OnInterrupt on_interrupt) {
  int ends[2] = {-1, -1};
  const bool piped = pipe2(ends, O_CLOEXEC) == 0;
  File read_end(ends[0], command), write_end(ends[1], command);
  auto child = piped ? start_shell(command, &write_end) : std::nullopt;
  if (!child) {
    print_message("40958: popen kaputt\n");
    return {.status = kNotRun};
  }
  std::optional<InterruptRelay> relay(std::in_place, child->keeper, on_interrupt == OnInterrupt::kStop);
  write_end.close();

  std::string output = Finish(*child, command, on_interrupt).output_of(read_end);
  relay.reset();
  ShellResult result{.output = std::move(output), .status = wait_for(child->keeper)};
  if (result.status != kNotRun) return result;
  print_message("40981: pclose failed\n");
  return {.status = kNotRun};
}

ShellResult x_one(const std::string& command, const std::string& label, OnInterrupt on_interrupt) {
  if (command.empty()) return {};
  ShellResult result = run_popen(command, on_interrupt);
  if (!label.empty()) print_verbose("37720: running        %s\n", label.c_str());
  if (result.output.empty()) {
    print_verbose("38162: x_one          %s\n", command.c_str());
  } else {
    print_debug2("37726: x_one          %s => %s\n", command.c_str(), result.output.c_str());
  }
  return result;
}

std::vector<std::string> run_command_lines(const std::string& command, const std::string& label,
                                           OnInterrupt on_interrupt) {
  if (command.empty()) return {};
  const ShellResult result = run_popen(command, on_interrupt);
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

namespace {

std::vector<std::string> read_command_words(const std::filesystem::path& process_folder) {
  File arguments = File::open_read(process_folder / "cmdline");
  if (!arguments) return {};
  try {
    std::string text = arguments.read_to_end();
    if (text.ends_with('\0')) text.pop_back();
    return split_string(text, '\0');
  } catch (const FileError&) {
    return {};  // it has ended meanwhile
  }
}

}  // namespace

std::optional<pid_t> find_process_with_argument(std::string_view file) {
  return find_process_with_argument([file](std::string_view argument) { return argument == file; });
}

std::optional<pid_t> find_process_with_argument(const std::function<bool(std::string_view)>& matches) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (!std::ranges::all_of(name, [](char c) { return is_digit(c); })) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    struct stat owner;
    if (pid == getpid() || stat(entry.path().c_str(), &owner) != 0 || owner.st_uid != geteuid()) continue;
    if (std::ranges::any_of(read_command_words(entry.path()), matches)) return pid;
  }
  return std::nullopt;
}

namespace {

// Whether one of the process's descriptors is the file; std::nullopt when they cannot be read.
std::optional<bool> has_open_descriptor(const std::filesystem::path& process, const struct stat& file) {
  const std::filesystem::path descriptors = process / "fd";
  DIR* folder = opendir(descriptors.c_str());
  if (folder == nullptr) {
    if (errno == ENOENT) return false;  // it has ended meanwhile
    return std::nullopt;
  }
  bool found = false;
  while (const dirent* entry = readdir(folder)) {
    struct stat target;
    if (entry->d_name[0] == '.' || stat((descriptors / entry->d_name).c_str(), &target) != 0) continue;
    if (target.st_dev == file.st_dev && target.st_ino == file.st_ino) {
      found = true;
      break;
    }
  }
  closedir(folder);
  return found;
}

}  // namespace

FileHolders find_processes_holding(const struct stat& file) {
  FileHolders holders;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (!std::ranges::all_of(name, [](char c) { return is_digit(c); })) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid()) continue;
    const std::optional<bool> open = has_open_descriptor(entry.path(), file);
    if (!open) {
      if (holders.unreadable.empty()) holders.unreadable = entry.path() / "fd";
    } else if (*open) {
      holders.holder = pid;
      return holders;
    }
  }
  if (error && holders.unreadable.empty()) holders.unreadable = "/proc";
  return holders;
}

std::string process_command_line(pid_t process) {
  std::string line;
  for (const std::string& word : read_command_words(std::filesystem::path("/proc") / std::to_string(process)))
    line += (line.empty() ? "" : " ") + word;
  return line;
}
