#include "foundation/interrupt.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

#include "foundation/console.h"
#include "foundation/run_end.h"

namespace {

struct Undo {
  const InterruptGuard* owner;
  InterruptStage stage;
  std::function<void()> action;
};

std::recursive_mutex interrupt_mutex;
std::vector<Undo> pending_undos;  // guarded by interrupt_mutex

void run_undos() {
  // A copy, because an action may use guards of its own.
  std::vector<Undo> undos = pending_undos;
  std::stable_sort(undos.begin(), undos.end(), [](const Undo& a, const Undo& b) { return a.stage < b.stage; });
  for (const Undo& undo : undos) {
    try {
      undo.action();
    } catch (const std::exception& error) {
      print_message("23013: kelvarium error: %s\n", error.what());
    }
  }
}

[[noreturn]] void handle_sigint() {
  const auto hold = hold_off_interrupt();
  std::signal(SIGPIPE, SIG_IGN);  // the same key may have ended whoever read our output
  // From here on the other threads stop at their next line of output.
  const auto lock = lock_console();
  print_message("\n\n54760: CONTROL-C detected, try some housekeeping...\n");
  run_undos();
  show_cursor();
  _exit(close_run(kStatusWarning));
}

}  // namespace

void start_interrupt_watcher() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals] {
    if (int signal; sigwait(&signals, &signal) == 0) handle_sigint();
  }).detach();
}

InterruptGuard::InterruptGuard(InterruptStage stage, std::function<void()> undo) {
  const auto hold = hold_off_interrupt();
  pending_undos.push_back({this, stage, std::move(undo)});
}

InterruptGuard::~InterruptGuard() {
  const auto hold = hold_off_interrupt();
  std::erase_if(pending_undos, [this](const Undo& undo) { return undo.owner == this; });
}

std::unique_lock<std::recursive_mutex> hold_off_interrupt() { return std::unique_lock(interrupt_mutex); }
