#include "support/sandbox.h"

#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// In a sanitizer build, a report from any process that a test starts lands in this folder and fails the test.
constexpr char kReports[] = "/reports";

// Makes the processes started from now on write their sanitizer reports into `folder`, where no redirection or ignored
// status can hide them. Failed library assertions and faults in generated code become reports too.
void send_reports_to(const std::string& folder) {
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  const std::string options = "exitcode=86:handle_abort=1:handle_sigill=1:log_path='" + folder + "/report'";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  setenv("UBSAN_OPTIONS", (options + ":print_stacktrace=1").c_str(), 1);
  setenv("TSAN_OPTIONS", (options + ":halt_on_error=1").c_str(), 1);
  setenv("SANITIZER_REPORTS", folder.c_str(), 1);
}

// The modes, orders and local times that the tests expect must not depend on who runs them.
void drop_user_settings() {
  umask(022);
  setenv("LC_ALL", "C", 1);
  setenv("TZ", "UTC", 1);
}

// Functions that every script, and every bash script that it starts, can call: for the processes that it starts in the
// background, and for damage.
//   wait_for PID WHAT COMMAND...  runs COMMAND until it succeeds. It fails, and says why, once process PID has ended or
//                                 when WHAT has not come within two minutes, so that a test fails where it would hang.
//   end_at_exit PID...            these processes, and every process that they trace, are killed if they still run
//                                 when the script ends, however it ends: a traced run left stopped would outlive it.
//   flip_byte FILE OFFSET         inverts the byte there, as flip_byte does, so that no content makes the damage void.
constexpr char kScriptFunctions[] = R"sh(
wait_for() {
  local pid=$1 what=$2 bound=120
  local deadline=$((SECONDS + bound))
  shift 2
  until "$@"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      "$@" && return
      echo "process $pid ended before $what" >&2
      return 1
    fi
    if ((SECONDS >= deadline)); then
      echo "still waiting for $what after $bound seconds" >&2
      return 1
    fi
    sleep 0.01
  done
}
end_at_exit() {
  own_background_processes+=" $*"
  trap end_own_background_processes EXIT
}
end_own_background_processes() {
  local pid traced
  for pid in $own_background_processes; do
    is_own_child "$pid" || continue
    for traced in $(grep -lx "TracerPid:[[:space:]]*$pid" /proc/[0-9]*/status 2>/dev/null); do
      traced=${traced#/proc/}
      kill -KILL "${traced%/status}" 2>/dev/null
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
flip_byte() {
  local at=$2 byte
  ((at >= 0)) || at=$(($(stat -c %s "$1") + at))
  byte=$(od -An -tu1 -j "$at" -N1 "$1")
  printf "$(printf '\\%03o' $((byte ^ 255)))" | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
}
# A process id that has been waited for may already belong to another process.
is_own_child() {
  local stat state parent
  read -r stat 2>/dev/null </proc/$1/stat || return
  read -r state parent _ <<<"${stat##*) }"
  [ "$parent" = $$ ]
}
export -f wait_for end_at_exit end_own_background_processes is_own_child flip_byte
)sh";

void fail_on_reports_in(const std::string& folder, const std::string& script) {
  for (const fs::directory_entry& report : fs::directory_iterator(folder)) {
    ADD_FAILURE() << "A sanitizer stopped: " << script << "\n" << read_file(report.path());
    fs::remove(report.path());
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "status " << outcome.status << "\n--- standard output\n"
             << outcome.screen << "\n--- standard error\n"
             << outcome.errors;
}

Sandbox::Sandbox() : root_(fs::temp_directory_path() / "kelvarium-test-XXXXXX"), previous_folder_(fs::current_path()) {
  drop_user_settings();
  if (mkdtemp(root_.data()) == nullptr) throw std::runtime_error("cannot create " + root_);
  fs::permissions(root_, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  send_reports_to(root_ + kReports);
  fs::create_directory(folder());
  fs::current_path(folder());
}

Sandbox::~Sandbox() {
  fs::current_path(previous_folder_);
  fail_on_reports_in(root_ + kReports, "a process outside any script");
  // Tests leave read-only folders behind, which only root can empty as they are.
  const std::string remove = "chmod -R u+rwx '" + root_ + "' && rm -rf '" + root_ + "'";
  EXPECT_EQ(std::system(remove.c_str()), 0);
}

Outcome Sandbox::launch(const std::string& launcher, const std::string& program, const std::string& script) const {
  // A process that a script leaves behind must not hold the descriptors that the test was given, such as the pipe
  // that ctest reads its output from, which would keep the test from ending.
  close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  write_file(root_ + "/script",
             "export K='" + program + "' TESTS='" KELVARIUM_TESTS_FOLDER "'\n" + kScriptFunctions + script + "\n");
  const std::string command =
      launcher + " bash '" + root_ + "/script' </dev/null >'" + root_ + "/screen' 2>'" + root_ + "/errors'";
  const int raw = std::system(command.c_str());
  fail_on_reports_in(root_ + kReports, script);
  return {.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw),
          .screen = read_file(root_ + "/screen"),
          .errors = read_file(root_ + "/errors")};
}

Outcome Sandbox::shell(const std::string& script) const { return launch("", program_path(), script); }

Outcome Sandbox::shell_unprivileged(const std::string& script) const {
  if (geteuid() != 0) return shell(script);
  // The build folder may lie where another user cannot reach it.
  const std::string program = root_ + "/kelvarium";
  fs::copy_file(program_path(), program, fs::copy_options::skip_existing);
  return launch("chown -hR 65534:65534 '" + folder() + "' && setpriv --reuid=65534 --regid=65534 --clear-groups",
                program, script);
}

Outcome Sandbox::run(const std::string& arguments) const { return shell("\"$K\" " + arguments); }

Outcome Sandbox::run_logged(const std::string& arguments) const {
  const std::string log = root_ + "/log";
  fs::remove(log);
  Outcome outcome = run(arguments + " -output '" + log + "'");
  if (exists(log)) outcome.log = read_file(log);
  return outcome;
}

std::string program_path() { return KELVARIUM_PROGRAM; }

void write_file(const std::string& path, std::string_view content) {
  if (const fs::path parent = fs::path(path).parent_path(); !parent.empty()) fs::create_directories(parent);
  std::ofstream file(path, std::ios::binary);
  if (!(file << content).flush()) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << file.rdbuf();
  return std::move(content).str();
}

bool exists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

void flip_byte(const std::string& path, int64_t offset) {
  std::string content = read_file(path);
  content.at(offset < 0 ? content.size() + offset : offset) ^= '\xff';
  write_file(path, content);
}

std::string random_content(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string data(size + sizeof(uint64_t), '\0');
  for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
    const uint64_t word = random();
    std::memcpy(&data[i], &word, sizeof word);
  }
  data.resize(size);
  return data;
}
