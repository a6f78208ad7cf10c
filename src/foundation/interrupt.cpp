#include "foundation/interrupt.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "foundation/failure.h"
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
std::atomic<int> living_guards = 0;
sigset_t interrupting;  // written before any other thread starts
std::atomic<bool> is_interrupted = false;
thread_local int holds_of_this_thread = 0;

std::mutex relay_mutex;
std::vector<pid_t> relayed_groups;      // guarded by relay_mutex
std::atomic<int> passed_on_signal = 0;  // once set, relay_mutex has been taken to pass it on

// Also while the signal waits for the watcher to take it, so that no run ends in between as if none had come.
bool has_interrupt_come() {
  if (is_interrupted) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
    if (sigismember(&interrupting, signal) == 1 && sigismember(&pending, signal) == 1) return true;
  }
  return false;
}

// A signal sent to one thread, not to the process, waits for that thread alone, and the watcher would never see it.
// Sent again to the process, it reaches the watcher. The flag keeps the interrupt visible in between.
void hand_signal_to_watcher() {
  is_interrupted = true;
  const timespec now{};
  if (const int signal = sigtimedwait(&interrupting, nullptr, &now); signal > 0) kill(getpid(), signal);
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

void pass_on(int signal) {
  const std::lock_guard lock(relay_mutex);
  passed_on_signal = signal;
  for (const pid_t group : relayed_groups) kill(-group, signal);
}

[[noreturn]] void handle_interrupt(int signal) {
  pass_on(signal);
  std::signal(SIGPIPE, SIG_IGN);  // the same key may have ended whoever read our output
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
  print_notice("\n\n54760: CONTROL-C detected, try some housekeeping...\n");
  run_undos();
  show_cursor();
  _exit(close_run(kStatusWarning));
}

// A reader that goes away ends the run, as it does any filter's, but not while there is something to undo. Until
// then the output is merely lost.
void handle_sigpipe(int) {
  if (living_guards > 0) return;
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

// Past the limit on file sizes a write then fails like one to a full disk.
void handle_sigxfsz(int) {}

// Ctrl-C, and the end that `kill`, `timeout`, a service manager or a closed terminal asks for. A run started under
// nohup, or told otherwise to ignore the last two, goes on ignoring them.
sigset_t interrupting_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  for (const int signal : {SIGHUP, SIGTERM}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) sigaddset(&signals, signal);
  }
  return signals;
}

// A handler, unlike SIG_IGN, is not passed on to child processes.
void catch_unless_ignored(int signal, void (*handler)(int)) {
  if (std::signal(signal, handler) == SIG_IGN) std::signal(signal, SIG_IGN);
}

// The signal is taken only after the flag is set: from its coming to the end of the process, has_interrupt_come()
// never says no.
void watch_for_interrupt(int descriptor) {
  constexpr auto kPauseAfterFailure = std::chrono::milliseconds(10);
  pollfd signals{.fd = descriptor, .events = POLLIN};
  // Nothing else takes the signals, so a failed wait is tried again, never given up.
  while (poll(&signals, 1, -1) < 0) {
    if (errno != EINTR) std::this_thread::sleep_for(kPauseAfterFailure);
  }
  is_interrupted = true;
  signalfd_siginfo taken{};
  const bool is_known = read(descriptor, &taken, sizeof taken) == sizeof taken;
  handle_interrupt(is_known ? static_cast<int>(taken.ssi_signo) : SIGTERM);
}

}  // namespace

void start_interrupt_watcher() {
  catch_unless_ignored(SIGPIPE, handle_sigpipe);
  catch_unless_ignored(SIGXFSZ, handle_sigxfsz);

  interrupting = interrupting_signals();
  pthread_sigmask(SIG_BLOCK, &interrupting, nullptr);
  const int descriptor = signalfd(-1, &interrupting, SFD_CLOEXEC);
  if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  try {
    std::thread(watch_for_interrupt, descriptor).detach();
  } catch (const std::system_error&) {
    close(descriptor);
    throw ThreadNotStarted("starting the thread that waits for Ctrl-C");
  }
}

InterruptGuard::InterruptGuard(InterruptStage stage, std::function<void()> undo) {
  const auto hold = hold_off_interrupt();
  pending_undos.push_back({this, stage, std::move(undo)});
  ++living_guards;
}

InterruptGuard::~InterruptGuard() {
  const auto hold = hold_off_interrupt();
  std::erase_if(pending_undos, [this](const Undo& undo) { return undo.owner == this; });
  --living_guards;
}

InterruptHold::InterruptHold() {
  if (holds_of_this_thread == 0 && has_interrupt_come()) {
    hand_signal_to_watcher();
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

InterruptRelay::InterruptRelay(pid_t group) : group_(group) {
  const std::lock_guard lock(relay_mutex);
  relayed_groups.push_back(group_);
  if (const int signal = passed_on_signal; signal != 0) kill(-group_, signal);
}

InterruptRelay::~InterruptRelay() {
  const std::lock_guard lock(relay_mutex);
  std::erase(relayed_groups, group_);
}
