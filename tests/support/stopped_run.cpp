#include "support/stopped_run.h"

std::string start_stopped(const std::string& name, const std::string& options, const std::string& command) {
  const std::string pid_file = name + ".pid";
  return "rm -f " + pid_file + "\n" +
         "ASAN_OPTIONS+=:detect_leaks=0 TSAN_OPTIONS+=:report_thread_leaks=0 strace -f -qq -o " + name + ".trace " +
         options + " sh -c 'echo $$ >" + pid_file + "; exec \"$0\" \"$@\"' " + command + " & " + name + "_tracer=$!\n" +
         "stopped() {\n"
         "  local states; states=$(cut -d' ' -f3 /proc/$(<" +
         pid_file +
         ")/task/*/stat) || return\n"
         "  (($(wc -l <<<\"$states\") > 1)) && ! grep -qv t <<<\"$states\"\n"
         "}\n"
         "until [ -s " +
         pid_file + " ] && stopped; do kill -0 $" + name + "_tracer || exit 99; sleep 0.01; done\n" + name + "=$(<" +
         pid_file + ")\n";
}
