#include "foundation/run_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/process.h"
#include "foundation/text.h"

namespace {

// A run writes its process id at once after it has the lock; one that is read meanwhile is awaited this long.
constexpr auto kHolderWait = std::chrono::seconds(1);
constexpr auto kHolderPoll = std::chrono::milliseconds(10);
// A file taken away between its opening and its lock is opened again, as often as this.
constexpr int kTries = 10;

// The first line is the process id of the run that wrote it, the rest its record.
std::pair<pid_t, std::string> read_lock_text(const File& file) {
  std::string text(static_cast<size_t>(file.size()), '\0');
  text.resize(file.read_at(text.data(), text.size(), 0));
  const size_t end = text.find('\n');
  if (end == std::string::npos) return {0, ""};
  const std::string_view id = std::string_view(text).substr(0, end);
  const bool is_number = !id.empty() && std::ranges::all_of(id, is_digit);
  return {is_number ? static_cast<pid_t>(parse_size(id)) : 0, text.substr(end + 1)};
}

}  // namespace

RunLock::RunLock(std::string path) : path_(std::move(path)) {
  for (int tries = 0; tries < kTries && state_ == State::kMissed; ++tries) try_take();
  if (state_ == State::kMissed) fail(EAGAIN);
}

void RunLock::try_take() {
  // Whatever another user put at the name is refused here, naming it: a run that it stops must not pass for one that
  // only waits for another run.
  File file = open_own_file(path_, O_RDWR | O_CREAT);
  if (!file) return fail(errno);
  try {
    lock(std::move(file));
  } catch (const FileError& error) {
    fail(error.error_number());
  }
}

void RunLock::lock(File file) {
  const struct stat status = file.status();
  if (!file.try_lock()) {
    state_ = State::kTaken;
    const auto until = std::chrono::steady_clock::now() + kHolderWait;
    while ((holder_ = read_lock_text(file).first) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(kHolderPoll);
    return;
  }
  // Its last holder removed it while this run opened it: the lock of a removed file locks nothing.
  struct stat now {};
  if (stat(path_.c_str(), &now) != 0 || !is_same_file(now, status)) return;
  left_record_ = read_lock_text(file).second;
  // The process id tells only while the process lives, and needs no sync; a left record is on the medium already.
  if (status.st_size > 0) file.truncate(0);
  file.write(format_text("%d\n", static_cast<int>(getpid())) + left_record_);
  const auto hold = hold_off_interrupt();
  file_ = std::move(file);
  state_ = State::kHeld;
}

void RunLock::fail(int error) {
  state_ = State::kFailed;
  error_ = error;
}

void RunLock::record(std::string_view text) {
  const auto hold = hold_off_interrupt();
  const std::string content = format_text("%d\n", static_cast<int>(getpid())) + std::string(text);
  file_.truncate(0);
  file_.write_at(content.data(), content.size(), 0);
  file_.sync();
  left_record_.clear();
}

void RunLock::release() {
  const auto hold = hold_off_interrupt();
  if (!file_) return;
  struct stat now {};
  if (stat(path_.c_str(), &now) == 0 && is_same_file(now, file_.status())) unlink(path_.c_str());
  file_ = File();
}

void RunLock::keep() {
  const auto hold = hold_off_interrupt();
  file_ = File();
}

void report_held_lock(const RunLock& lock, std::string_view what) {
  const std::string name(what);
  if (lock.state() == RunLock::State::kFailed) {
    print_naming({lock.path()}, "54780: Cannot take the lock <<%s>> of %s: %s\n", lock.path().c_str(), name.c_str(),
                 lock.error() == EPERM ? "it is no file of this user's own" : std::strerror(lock.error()));
    return;
  }
  if (lock.holder() == 0) {
    print_naming({lock.path()}, "54781: Another run holds <<%s>> and works on %s: let it end, then run again\n",
                 lock.path().c_str(), name.c_str());
    return;
  }
  const std::string command = process_command_line(lock.holder());
  print_naming({lock.path()}, "54782: Process %d (%s) works on %s, and holds <<%s>>: let it end, then run again\n",
               static_cast<int>(lock.holder()), command.empty() ? "ended meanwhile" : command.c_str(), name.c_str(),
               lock.path().c_str());
}
