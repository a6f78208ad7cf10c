#pragma once

// Running other programs through /bin/sh.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One shell word that stands for exactly these bytes. A word of only A-Za-z0-9_@%+=:,./- stays as it is.
std::string shell_quote(std::string_view word);
// The command line of exactly these words.
std::string shell_command(std::initializer_list<std::string_view> words);
// The same, always in double quotes.
std::string shell_double_quote(std::string_view word);

struct ShellResult {
  std::string output;  // what the command wrote to its standard output
  int status = 0;      // its exit status; 128 + the signal that ended it; -1 when it could not be run

  bool succeeded() const { return status == 0; }
  // Throws std::runtime_error, naming the command, unless it succeeded.
  void require_success(const std::string& command) const;
};

// Every command runs in a process group of its own under a keeper, which adopts all that the command leaves behind, in
// whatever group or session, and ends all of it once the command or the run has ended, however the run ended: no
// process that a run starts outlives it. Should a keeper itself be killed, the program ends what it held. A keeper
// bears the run's name, and a signal that would stop the run, sent to the keeper, stops the run. The command
// starts with the default dispositions of the signals that end a run.

// What an interrupt does to a command that runs. One that stops gets the signal, and so does all that it has started.
// One that finishes is waited for; it holds the housekeeping up only when it runs under hold_off_interrupt(), so only a
// short one may do so. Whatever it does, a command is ended, and says so, once it has run on past a bound after the
// interrupt: half a second for one that stops, two seconds for one that finishes, ten for one that reports the
// interrupt, as the hook of a stopped run does.
enum class OnInterrupt { kFinish, kStop, kReport };

// Runs the command on the program's own streams and returns its status.
int run_shell(const std::string& command, OnInterrupt on_interrupt = OnInterrupt::kStop);

ShellResult run_popen(const std::string& command, OnInterrupt on_interrupt = OnInterrupt::kFinish);
// run_popen with traces. An empty command runs nothing.
ShellResult x_one(const std::string& command, const std::string& label,
                  OnInterrupt on_interrupt = OnInterrupt::kFinish);
// For a run that is about to end: waits for every command to end, as its keeper ends it within its bounds, and past the
// keepers' grace kills what is left. Returns when none is left, or when even SIGKILL has not ended one.
void end_commands_before_exit();

// Another process of the running user that has this file among its arguments, as a shell has the script that it runs.
std::optional<pid_t> find_process_with_argument(std::string_view file);
// The same for the first argument that `matches` accepts.
std::optional<pid_t> find_process_with_argument(const std::function<bool(std::string_view)>& matches);
// The words that a process was started with, parted by blanks; empty once it has ended.
std::string process_command_line(pid_t process);

// What a look through every other process's open descriptors found about one file. A process whose descriptors
// this user may not read leaves the answer open: "not found" is then no proof that the file is closed.
struct FileHolders {
  std::optional<pid_t> holder;  // a process that has the file open
  std::string unreadable;       // the first list of descriptors that could not be read; empty when none
};
// Looks for the file (matched by device and inode) among the open descriptors of every process but this one.
FileHolders find_processes_holding(const struct stat& file);

// The lines that a command prints, each ended by '\n' or '\r'. Throws std::runtime_error when the command fails.
std::vector<std::string> run_command_lines(const std::string& command, const std::string& label,
                                           OnInterrupt on_interrupt = OnInterrupt::kFinish);
