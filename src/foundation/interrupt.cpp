#include "foundation/interrupt.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "foundation/failure.h"
#include "foundation/file.h"
#include "foundation/process.h"
#include "foundation/run_end.h"
#include "foundation/standard_streams.h"
#include "foundation/work_queue.h"

namespace {

struct Undo {
  const InterruptGuard* owner;
  InterruptStage stage;
  std::function<void()> action;
};

std::recursive_mutex interrupt_mutex;
std::vector<Undo> pending_undos;  // guarded by interrupt_mutex
sigset_t interrupting;            // written before any other thread starts
std::atomic<bool> is_interrupted = false;
std::atomic<bool> is_command_line_read = false;
int signal_source = -1;  // a signalfd; written before any other thread starts
int notice = -1;         // written before any other thread starts
// The watcher takes a signal and notes it under this lock, so that a signal is always seen: waiting, or noted.
std::mutex taking_mutex;
thread_local int holds_of_this_thread = 0;

struct ChildGroup {
  pid_t group;
  bool passes_signal;
};

std::mutex relay_mutex;
std::vector<ChildGroup> child_groups;   // guarded by relay_mutex
std::atomic<int> passed_on_signal = 0;  // once set, relay_mutex has been taken to pass it on

// Also while the signal waits for the watcher to take it, so that no run ends in between as if none had come.
bool has_interrupt_come() {
  if (is_interrupted) return true;
  const std::lock_guard lock(taking_mutex);
  if (is_interrupted) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signal : kInterruptingSignals) {
    if (sigismember(&interrupting, signal) == 1 && sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

// One that is sent to a single thread other than the watcher waits there, blocked, for good. The watcher looks for it
// in the threads' pending signals; it is 0 when there is none.
int signal_pending_in_a_thread() {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    File status = File::open_read(task.path() / "status");
    if (!status) continue;
    std::string text;
    try {
      text = status.read_to_end();
    } catch (const FileError&) {
      continue;  // the thread has ended
    }
    const size_t line = text.find("\nSigPnd:");
    if (line == std::string::npos) continue;
    const uint64_t pending = std::strtoull(text.c_str() + line + std::strlen("\nSigPnd:"), nullptr, 16);
    for (const int signal : kInterruptingSignals) {
      if (sigismember(&interrupting, signal) == 1 && (pending >> (signal - 1) & 1) != 0) return signal;
    }
  }
  return 0;
}

// The signal that waits for the process or for the watcher, which is thereby taken; 0 when none does.
int take_signal() {
  const std::lock_guard lock(taking_mutex);
  signalfd_siginfo taken{};
  if (read(signal_source, &taken, sizeof taken) != sizeof taken) return 0;
  is_interrupted = true;
  return static_cast<int>(taken.ssi_signo);
}

void run_undos() {
  // A copy, because an action may use guards of its own.
  std::vector<Undo> undos = pending_undos;
  std::stable_sort(undos.begin(), undos.end(), [](const Undo& a, const Undo& b) { return a.stage < b.stage; });
  for (const Undo& undo : undos) {
    try {
      undo.action();
    } catch (const std::exception& error) {
      print_message("23013: kelvarium error: %s\n", failure_text(error).c_str());
    }
  }
}

// The commands get what stops a run in their stead, not a reader's end or a request for a core dump.
void pass_on(int signal) {
  if (signal == SIGQUIT || signal == SIGPIPE) signal = SIGTERM;
  const std::lock_guard lock(relay_mutex);
  passed_on_signal = signal;
  for (const ChildGroup& child : child_groups) {
    if (child.passes_signal) kill(-child.group, signal);
  }
}

[[noreturn]] void handle_interrupt(int signal) {
  eventfd_write(notice, 1);
  pass_on(signal);
  try {
    abandon_stalled_output();  // a thread that is stuck in a write may hold either of the locks below
  } catch (const std::system_error&) {
    // No thread to spare is no reason to skip the housekeeping.
  }
  // For good: the process ends here.
  interrupt_mutex.lock();
  ++holds_of_this_thread;
  // From here on the other threads stop at their next line of output.
  const auto lock = lock_console();
  report_stop(signal);
  run_undos();
  show_cursor();
  if (is_command_line_read) conclude_interrupted_run();
  end_commands_before_exit();
  _exit(close_run(kStatusWarning));
}

// Past the limit on file sizes a write then fails like one to a full disk.
void handle_sigxfsz(int) {}

// Ctrl-C, and the end that `kill`, `timeout`, a service manager, a closed terminal, Ctrl-\ or a reader that goes away
// asks for. A run started under nohup, or told otherwise to ignore one but Ctrl-C, goes on ignoring it: a write to a
// reader that has gone then merely fails.
sigset_t interrupting_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kInterruptingSignals) {
    struct sigaction action {};
    const bool is_ignored = sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    if (signal == SIGINT || !is_ignored) sigaddset(&signals, signal);
  }
  return signals;
}

// A handler, unlike SIG_IGN, is not passed on to child processes.
void catch_unless_ignored(int signal, void (*handler)(int)) {
  if (std::signal(signal, handler) == SIG_IGN) std::signal(signal, SIG_IGN);
}

// Every thread blocks the signals, the watcher too, which takes one that is sent to the process, or to itself, from
// its signalfd; a system call of another thread is never interrupted. From a signal's coming to the end of the process,
// no thread that asks for a hold is let through.
void watch_for_interrupt() {
  constexpr auto kPauseAfterFailure = std::chrono::milliseconds(10);
  constexpr int kLookAtThreadsMs = 100;
  pollfd signals{.fd = signal_source, .events = POLLIN};
  int taken = 0;
  // Nothing else takes the signals, so a failed wait is tried again, never given up.
  while (taken == 0) {
    const int ready = poll(&signals, 1, kLookAtThreadsMs);
    if (ready > 0) {
      taken = take_signal();
    } else if (ready == 0) {
      taken = signal_pending_in_a_thread();
      if (taken != 0) is_interrupted = true;
    } else if (errno != EINTR) {
      std::this_thread::sleep_for(kPauseAfterFailure);
    }
  }
  handle_interrupt(taken);
}

}  // namespace

void start_interrupt_watcher() {
  catch_unless_ignored(SIGXFSZ, handle_sigxfsz);

  interrupting = interrupting_signals();
  pthread_sigmask(SIG_BLOCK, &interrupting, nullptr);
  signal_source = signalfd(-1, &interrupting, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signal_source < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  notice = eventfd(0, EFD_CLOEXEC);
  if (notice < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  try {
    std::thread(watch_for_interrupt).detach();
  } catch (const std::system_error&) {
    throw ThreadNotStarted("starting the thread that waits for Ctrl-C");
  }
}

const sigset_t& interrupting_signal_set() { return interrupting; }

void note_command_line_read() { is_command_line_read = true; }

int interrupt_notice() { return notice; }

InterruptGuard::InterruptGuard(InterruptStage stage, std::function<void()> undo) {
  const auto hold = hold_off_interrupt();
  pending_undos.push_back({this, stage, std::move(undo)});
}

InterruptGuard::~InterruptGuard() {
  const auto hold = hold_off_interrupt();
  std::erase_if(pending_undos, [this](const Undo& undo) { return undo.owner == this; });
}

InterruptHold::InterruptHold() {
  if (holds_of_this_thread == 0 && has_interrupt_come()) {
    // The watcher ends the process once the holds already given are released.
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  interrupt_mutex.lock();
  ++holds_of_this_thread;
}

InterruptHold::~InterruptHold() {
  --holds_of_this_thread;
  interrupt_mutex.unlock();
}

InterruptRelay::InterruptRelay(pid_t group, bool passes_signal) : group_(group) {
  const std::lock_guard lock(relay_mutex);
  child_groups.push_back({group_, passes_signal});
  if (const int signal = passed_on_signal; signal != 0 && passes_signal) kill(-group_, signal);
}

InterruptRelay::~InterruptRelay() {
  const std::lock_guard lock(relay_mutex);
  std::erase_if(child_groups, [this](const ChildGroup& child) { return child.group == group_; });
}
