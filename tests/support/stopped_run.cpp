#include "support/stopped_run.h"

#include <regex>
#include <stdexcept>

namespace {

// held_by_injected_stop NAME CALLS: whether every thread of the run whose id is in NAME.pid is held in the stop that
// its tracer injected at one of the CALLS (an extended regular expression), as the tracer recorded it in NAME.trace.
// Each traced call holds its thread for a moment too, so that all threads may be seen held at once long before it.
// The tracer records the call, then the SIGSTOP that it sent to that thread, then each thread as it stops.
constexpr char kStopCheck[] = R"sh(
held_by_injected_stop() {
  local pid task stat stopped
  [ -s $1.pid ] && pid=$(<$1.pid) && grep -qF 'si_code=SI_KERNEL' $1.trace || return
  stopped=$(awk -v calls="^(<[.][.][.] )?($2)[( ]" '
    { event = $0; sub(/^[0-9]+ +/, "", event) }
    index(event, "--- SIGSTOP {si_signo=SIGSTOP, si_code=SI_KERNEL") == 1 { if (last[$1] ~ calls) injected = 1; next }
    event == "--- stopped by SIGSTOP ---" { print $1; next }
    { last[$1] = event }
    END { exit !injected }' $1.trace) || return
  for task in /proc/$pid/task/*; do
    read -r stat 2>/dev/null <$task/stat || return
    stat=${stat##*) }
    [ "${stat%% *}" = t ] && grep -qx "${task##*/}" <<<"$stopped" || return
  done
}
)sh";

// The calls of the first "inject=CALL,CALL:..." in `options`, as an extended regular expression.
std::string injected_calls(const std::string& options) {
  std::smatch match;
  if (!std::regex_search(options, match, std::regex("inject=([a-z0-9_,]+):"))) {
    throw std::invalid_argument("no system call to stop at in " + options);
  }
  return std::regex_replace(match[1].str(), std::regex(","), "|");
}

}  // namespace

std::string start_stopped(const std::string& name, const std::string& options, const std::string& command) {
  const std::string tracer = name + "_tracer";
  const std::string calls = injected_calls(options);
  return kStopCheck + ("rm -f " + name + ".pid " + name + ".trace\n") +
         "ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 strace -f -qq -o " + name + ".trace " +
         options + " sh -c 'echo $$ >" + name + ".pid; exec \"$0\" \"$@\"' " + command + " & " + tracer + "=$!\n" +
         "end_at_exit $" + tracer + "\n" +  //
         "wait_for $" + tracer + " 'the stop of " + name + " at " + calls + "' held_by_injected_stop " + name + " '" +
         calls + "' || exit 99\n" +  //
         name + "=$(<" + name + ".pid)\n";
}
