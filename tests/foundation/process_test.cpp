#include "foundation/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "foundation/interrupt.h"

namespace {

// In a process of its own, which the interrupt ends. The hold keeps the housekeeping waiting, so that the command's
// status, given as the exit status, is what ends the process. A command that missed the signal would run on to the
// bound, and end by the SIGTERM of its keeper.
[[noreturn]] void run_command_after_interrupt(int signal) {
  start_interrupt_watcher();
  const auto hold = hold_off_interrupt();
  kill(getpid(), signal);
  pollfd notice{.fd = interrupt_notice(), .events = POLLIN};
  while (poll(&notice, 1, -1) != 1) {
  }
  _exit(run_shell("exec sleep 60", OnInterrupt::kStop));
}

TEST(Process, ACommandThatStopsWithTheRunGetsAnInterruptThatCameBeforeIt) {
  for (const int signal : {SIGINT, SIGHUP}) {
    EXPECT_EXIT(run_command_after_interrupt(signal), testing::ExitedWithCode(128 + signal), "") << strsignal(signal);
  }
}

}  // namespace
