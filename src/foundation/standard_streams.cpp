/*
 * Keeps the three standard descriptors occupied and stops a stalled reader from blocking the
 * program's output for good. A detached thread polls output and error in turn, and swaps a stalled
 * one for a /dev/null that cannot be written to.
 */
#include "foundation/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "foundation/filesystem.h"
#include "foundation/numbers.h"

namespace {

constexpr int kPatienceMs = 1000;

// Open for the other direction than the stream's.
int open_dead_end(int stream) { return open("/dev/null", stream == STDIN_FILENO ? O_WRONLY : O_RDONLY); }

// A blocked write keeps to the file that it began with. A signal makes it begin again.
void restart_blocked_writes() {
  // The handler does nothing but must exist, since an ignored signal would not interrupt a write.
  // The restarted write looks its descriptor up again and meets the replacement.
  std::signal(SIGURG, [](int) {});
  for (const std::string& thread : list_folder("/proc/self/task").value_or(std::vector<std::string>{}))
    tgkill(getpid(), static_cast<pid_t>(leading_number(thread)), SIGURG);
}

void abandon_if_stalled(int stream) {
  pollfd output{.fd = stream, .events = POLLOUT};
  if (poll(&output, 1, kPatienceMs) != 0) return;
  const File dead_end(open_dead_end(stream), "/dev/null");
  dup2(dead_end.descriptor(), stream);
  restart_blocked_writes();
}

}  // namespace

bool reserve_standard_descriptors() {
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // open() returns the lowest free number, so filling the gaps in ascending order yields exactly
    // the missing descriptor.
    if (fcntl(stream, F_GETFD) < 0 && open_dead_end(stream) != stream) return false;
  }
  return true;
}

void abandon_stalled_output() {
  std::thread([] {
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPatienceMs / 10));
      abandon_if_stalled(STDOUT_FILENO);
      abandon_if_stalled(STDERR_FILENO);
    }
  }).detach();
}
