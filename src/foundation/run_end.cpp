#include "foundation/run_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/process.h"
#include "foundation/progress.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

std::atomic<int64_t> archive_bytes_expected;
std::atomic<int64_t> archive_bytes_written;
std::atomic<AddedVersion> added_version = AddedVersion::kNone;

std::mutex partial_comparison_lock;
std::string partial_comparison;  // what alone a successful run compared; empty when every byte

void report_missing_bytes() {
  print_message("\n");
  print_separator('*');
  print_message("55646: Something STRANGE happened. Archive seems corrupt. Media full?\n");
  print_message("55647: WRITTEN BYTES  %19s\n", format_thousands(archive_bytes_written).c_str());
  print_message("55648: EXPECTED       %19s\n", format_thousands(archive_bytes_expected).c_str());
  print_separator('*');
}

// Output that is a product must be complete for the run to be a plain success.
int with_console_output(int status) { return !is_output_complete() && status == kStatusOk ? kStatusWarning : status; }

void pause_after_run() {
  print_message("\n57597: Press any key to continue\n");
  if (isatty(STDIN_FILENO)) read_key(false);
  print_message("\n");
}

// These runs' output is read by other programs.
bool ends_without_verdict() {
  return g_hashdeep || g_stdout || g_terse || command_letter == '.' || command_letter == 'F' || command_letter == 'L';
}

void print_timing_line() {
  const double seconds = seconds_since(start_time_ms);
  print_message("55662: %1.3f seconds (%s) ", seconds, format_hms(static_cast<int>(seconds)).c_str());
}

void print_status_word(int status) {
  if (command_letter == 'q') return print_message(" on VSS operation\n");
  if (status == kStatusOk) {
    set_color_green();
    const std::lock_guard lock(partial_comparison_lock);
    if (partial_comparison.empty()) {
      print_message("(all OK)\n");
    } else {
      print_message("(OK: only %s compared)\n", partial_comparison.c_str());
    }
    if (g_big) print_banner_ok();
  } else if (status == kStatusWarning) {
    set_color_red();
    print_message("(with warnings)\n");
    if (g_big) print_banner_warning();
  } else {
    set_color_red();
    print_message("(with errors)\n");
    if (g_big) print_banner_error();
  }
  reset_color();
}

// The hook of each status, and the switch that names it.
struct Hook {
  const char* option;
  const std::string& command;
};
Hook hook_of(int status) {
  if (status == kStatusOk) return {"-exec_ok", g_exec_ok};
  return status == kStatusWarning ? Hook{"-exec_warn", g_exec_warn} : Hook{"-exec_err", g_exec_err};
}

// Why the shell could not run the hook's file; empty when it could, or when no hook is given.
std::string fault_of(const Hook& hook) {
  if (hook.command.empty()) return "";
  struct stat status {};
  if (stat(hook.command.c_str(), &status) != 0) return errno == ENOENT ? "does not exist" : std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return "is not a file";
  return access(hook.command.c_str(), X_OK) == 0 ? "" : "is not executable";
}

// A hook that cannot be run is named, and runs nothing; the text of the last error then names it. False for it.
bool is_runnable(const Hook& hook) {
  const std::string fault = fault_of(hook);
  if (fault.empty()) return true;
  print_naming({hook.command}, "36393: The %s script <<%s>> %s, so it was not run\n", hook.option, hook.command.c_str(),
               fault.c_str());
  engine::set_last_error_text(format_text("the %s script %s %s", hook.option, hook.command.c_str(), fault.c_str()));
  return false;
}

void run_hook(const Hook& hook, OnInterrupt on_interrupt) {
  if (is_runnable(hook)) xcommand(hook.command, engine::last_error_text(), on_interrupt);
}

void run_success_hook(OnInterrupt on_interrupt) {
  print_debug2("33040: call xcommand with a different errorcode (not 1, not 2) %d\n", kStatusOk);
  if (!g_archive.empty()) {
    engine::set_last_error_text(g_archive);
    print_debug2("33047: g_archive not null, setting g_exec_text to %s\n", g_archive.c_str());
  }
  if (!g_exec_ok.empty()) xcommand(g_exec_ok, engine::last_error_text(), on_interrupt);
}

// A stopped run calls the hook of its warnings whatever hook it was in, but never a second time.
std::atomic<bool> has_warning_hook_begun = false;

// The hook of a run that has been interrupted already reports it; any other ends with the run.
void run_status_hook(int status, OnInterrupt on_interrupt = OnInterrupt::kStop) {
  if (status == kStatusOk) return run_success_hook(on_interrupt);
  if (status == kStatusWarning) {
    print_debug2("33033: call xcommand on errorcode==1\n");
    if (!has_warning_hook_begun.exchange(true)) run_hook(hook_of(status), on_interrupt);
  } else {
    print_debug2("33026: call xcommand on errorcode==2\n");
    run_hook(hook_of(status), on_interrupt);
  }
}

// A status-0 run whose hook cannot be run ends with warnings, and so calls the hook of those instead.
int with_runnable_success_hook(int status) {
  return status == kStatusOk && !is_runnable(hook_of(status)) ? kStatusWarning : status;
}

std::string hook_command_line(const std::string& command, const std::string& parameter) {
  // The shell would look a bare name up in PATH, and so run another file than the one that was tested.
  const std::string program = shell_quote(command.starts_with('/') ? command : "./" + command);
  if (parameter.empty()) {
    print_debug("20273: i_parameter is empty\n");
    print_debug3("20278: On *unix insert single double quote\n");
    return program;
  }
  print_debug2("20291: i_parameter is NOT empty\n");
  print_debug3("20284: On *unix insert single double quote for cmd /c\n");
  return program + " " + shell_quote(parameter);
}

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGQUIT:
      return "Ctrl-\\ (SIGQUIT)";
    case SIGHUP:
      return "SIGHUP (its terminal has closed)";
    case SIGPIPE:
      return "SIGPIPE (the reader of its output has gone)";
    default:
      return sigabbrev_np(signal) != nullptr ? std::string("SIG") + sigabbrev_np(signal)
                                             : "signal " + std::to_string(signal);
  }
}

const char* fate_of_added_version() {
  switch (added_version.load()) {
    case AddedVersion::kBegun:
      return "; the version that it was adding is not committed";
    case AddedVersion::kCommitted:
      return "; the version that it added is committed";
    case AddedVersion::kNone:
      break;
  }
  return "";
}

}  // namespace

void note_partial_comparison(std::string_view compared) {
  const std::lock_guard lock(partial_comparison_lock);
  if (partial_comparison.empty()) partial_comparison = compared;
}

void note_added_version(AddedVersion state) { added_version = state; }

void report_stop(int signal) {
  print_notice("\n\n");  // apart, so that the screen drops the number as it does from every line
  print_notice("54760: Stopped by %s%s\n", signal_name(signal).c_str(), fate_of_added_version());
}

void count_written_bytes(int64_t expected, int64_t written) {
  archive_bytes_expected += expected;
  archive_bytes_written += written;
}

int check_written_output(int status) {
  if (archive_bytes_written == archive_bytes_expected) return with_console_output(status);
  report_missing_bytes();
  return kStatusError;
}

void xcommand(const std::string& command, const std::string& parameter, OnInterrupt on_interrupt) {
  print_debug2("36385: Entering xcommand()\n");
  print_debug2("36386: i_command   |%s|\n", command.c_str());
  print_debug2("36387: i_parameter |%s|\n", parameter.c_str());
  if (command.empty()) return print_debug("36392: Exit because empty i_command\n");
  if (!fileexists(command)) return print_debug("36398: Exit because not fileexists  |%s|\n", command.c_str());

  const std::string line = hook_command_line(command, parameter);
  print_debug("20265: Do system on mycommand |%s|\n", line.c_str());
  run_shell(line, on_interrupt);
}

int conclude_command(int status) {
  if (g_pause) pause_after_run();
  if (ends_without_verdict()) return status;
  status = with_runnable_success_hook(status);
  print_timing_line();
  print_status_word(status);
  run_status_hook(status);
  return status;
}

void conclude_stopped_command(const RunStopped& stop) {
  if (stop.calls_error_hook && !ends_without_verdict()) run_status_hook(kStatusError);
}

void conclude_interrupted_run() {
  if (!ends_without_verdict()) run_status_hook(kStatusWarning, OnInterrupt::kReport);
}

int close_run(int status) {
  close_output_log();
  reset_color();
  return with_console_output(status);
}
