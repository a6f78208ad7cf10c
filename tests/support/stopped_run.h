#pragma once

#include <string>

// The leak checker cannot run under a tracer. A run that the tracer stops may be interrupted while a thread that has
// finished is still to be joined, which the thread checker would take for a leak.
inline constexpr const char* kStrace =
    "ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 strace -f -qq -o trace ";

// Bash lines that start `command` under strace with `options`, which must stop it at a traced system call, such as
// "-e inject=fsync:signal=STOP:when=2", and that go on once every thread of it is held in that stop. Then $<name> is
// its process id, and `wait $<name>_tracer` gives its status once it has been sent a signal and SIGCONT. The lines end
// the script with status 99, and say why, when the run ends before that stop or does not reach it within the bound of
// wait_for; whatever way the script ends, the run does not outlive it. The trace goes to the file <name>.trace.
std::string start_stopped(const std::string& name, const std::string& options, const std::string& command);

// Bash functions. `slow ARGUMENTS` runs the program with each write 5 ms longer. `stop SIGNAL DELAY ARGUMENTS` sends
// the signal to such a run a while after its start, unless it has ended by then: "stop TERM 0.1 crop ...".
inline constexpr const char* kSlowRuns = R"sh(
  export ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0
  slowly="strace -f -qq -o /dev/null -e trace=write,pwrite64 -e inject=write,pwrite64:delay_exit=5000"
  slow() { $slowly $K "$@"; }
  stop() {
    local signal=$1 delay=$2; shift 2
    rm -f stopped.pid
    $slowly sh -c 'echo $$ >stopped.pid; exec "$0" "$@"' $K "$@" & local tracer=$!
    end_at_exit $tracer
    wait_for $tracer 'the start of the run to stop' test -s stopped.pid || return 99
    local program=$(<stopped.pid)
    rm stopped.pid
    sleep $delay
    # Only while it runs under its tracer, whose child it is: an id that has been reaped may be another's.
    [ "$(ps -o ppid= -p $program | tr -d ' ')" != $tracer ] || kill -$signal $program
    wait $tracer
  }
)sh";
