#pragma once

// How a run ends: its status, the early stops, and what follows the command.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/process.h"

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusWarning = 1;
inline constexpr int kStatusError = 2;

// For the commands whose status is a count, which must not wrap round to 0.
constexpr int count_as_status(int64_t count) { return static_cast<int>(std::min<int64_t>(count, 255)); }

// Ends the run without a timing line. It travels to main() as an exception, so destructors still clean up; it is
// no std::exception, so handlers that mean to carry on let it pass.
struct RunStopped {
  int status;
  bool calls_error_hook;
};
// After requested help or the pager's quit key: status 0.
[[noreturn]] inline void exit_program() { throw RunStopped{kStatusOk, false}; }
// After the message of a failure: status 2, and the -exec_err hook once the command has started.
[[noreturn]] inline void stop_with_failure() { throw RunStopped{kStatusError, true}; }
// With that status and no hook.
[[noreturn]] inline void stop_with_status(int status) { throw RunStopped{status, false}; }

// Records that of `expected` bytes of output only `written` are known to have arrived. Any shortfall makes the run
// end with "Media full?" and status 2, whatever the command returns. Thread-safe.
void count_written_bytes(int64_t expected, int64_t written);
// Reports such a shortfall, and returns the status that the run has with it or with incomplete console output.
int check_written_output(int status);

// Records that the run's success rests on less than a comparison of every byte: "samples", "stored hashes". A run
// that ends 0 then names that in place of "(all OK)". Thread-safe; the first note stands.
void note_partial_comparison(std::string_view compared);

// Runs the file `command`, if there is one, with `parameter` as its one argument.
void xcommand(const std::string& command, const std::string& parameter, OnInterrupt on_interrupt = OnInterrupt::kStop);

// What a stopped run says of the version that it adds. The add notes each step, under the hold that makes it one.
enum class AddedVersion { kNone, kBegun, kCommitted };
void note_added_version(AddedVersion state);
// The first line of a stopped run: the signal, and what became of the version that it adds.
void report_stop(int signal);

// The pause of -pause, the timing line with the status word, and the hook that the status calls for. Returns the
// status, which a hook that cannot be run raises to 1.
[[nodiscard]] int conclude_command(int status);
// Of all that, a command that stopped the run gets only its hook.
void conclude_stopped_command(const RunStopped& stop);
// A run that an interrupt ends gets the hook of its warning status, whatever hook it was in, unless that one was it.
void conclude_interrupted_run();
// Closes the copy file and resets the colours. Returns the exit status.
int close_run(int status);
