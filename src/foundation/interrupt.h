#pragma once

// Ctrl-C, and SIGTERM, SIGHUP, SIGQUIT and SIGPIPE alike, sent to the process or to any one of its threads, as a
// write to a reader that has gone sends SIGPIPE to the thread that wrote. Every thread blocks them, and a thread of its
// own takes the signal as it comes, or finds it waiting in another thread within a tenth of a second. It passes the
// signal on to the children that are to stop with the run, undoes what the living guards name, runs the hook of a run
// that ended with warnings, waits for the commands that it started to end, and ends the process with status 1.
// Its actions may therefore print, lock and run programs, but the other threads are still running.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>

// The signals that stop a run, unless it was started to ignore them.
inline constexpr int kInterruptingSignals[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE};

// Call before any other thread is started. Also keeps SIGXFSZ from ending a run with work half done.
// Throws ThreadNotStarted when the watcher cannot be started.
void start_interrupt_watcher();

// The order of the housekeeping.
enum class InterruptStage { kTerminal, kSnapshots, kArchive, kPidFile, kTemporaryFiles };

// Registers what Ctrl-C must undo for as long as it lives. Declare it after everything its action uses.
// An undo may take no lock but the hold below, which the housekeeping has by then, and the console's; and it waits
// for no other thread. Any other lock may belong to a thread that sleeps for good in hold_off_interrupt().
class [[nodiscard]] InterruptGuard {
 public:
  InterruptGuard(InterruptStage stage, std::function<void()> undo);
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The housekeeping does not begin while this is held. Once the signal has come, a thread that asks for it anew sleeps
// for good, keeping every lock it has; a thread that holds it already may go on. Hold it briefly, around a change to
// anything an undo looks at: creating or writing an uncommitted file, or committing it. Never ask for it while holding
// the console's lock, nor wait for another thread while holding it. A child process that an InterruptRelay names may
// be waited for: the interrupt ends it.
class [[nodiscard]] InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};
inline InterruptHold hold_off_interrupt() { return {}; }

// Until the command line has been read, an interrupt calls no hook: the switches that name the hooks, and those that
// the hooks read, are still being set.
void note_command_line_read();

// Names a child that leads a process group of its own. With `passes_signal` the interrupt is passed on to the group,
// so that all that runs there ends with the run, and one that has come already is passed on at once. Drop it before
// the child is reaped, while its id cannot belong to another.
class [[nodiscard]] InterruptRelay {
 public:
  InterruptRelay(pid_t group, bool passes_signal);
  ~InterruptRelay();
  InterruptRelay(const InterruptRelay&) = delete;
  InterruptRelay& operator=(const InterruptRelay&) = delete;

 private:
  const pid_t group_;
};

// Ctrl-C and the signals that end a run alike, as they are caught. A child starts with their default dispositions.
const sigset_t& interrupting_signal_set();

// A descriptor that turns readable, for good, once an interrupt has come: a wait that must then end within a bound
// polls it beside what it waits for.
int interrupt_notice();
