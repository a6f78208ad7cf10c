#include "support/sandbox.h"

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

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "status " << outcome.status << "\n--- standard output\n"
             << outcome.screen << "\n--- standard error\n"
             << outcome.errors;
}

Sandbox::Sandbox() : root_(fs::temp_directory_path() / "kelvarium-test-XXXXXX"), previous_folder_(fs::current_path()) {
  if (mkdtemp(root_.data()) == nullptr) throw std::runtime_error("cannot create " + root_);
  fs::permissions(root_, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  fs::create_directory(folder());
  fs::current_path(folder());
}

Sandbox::~Sandbox() {
  fs::current_path(previous_folder_);
  // Tests leave read-only folders behind, which only root can empty as they are.
  const std::string remove = "chmod -R u+rwx '" + root_ + "' && rm -rf '" + root_ + "'";
  EXPECT_EQ(std::system(remove.c_str()), 0);
}

Outcome Sandbox::launch(const std::string& launcher, const std::string& program, const std::string& script) const {
  write_file(root_ + "/script", "export K='" + program + "' TESTS='" KELVARIUM_TESTS_FOLDER "'\n" + script + "\n");
  const std::string command =
      launcher + " bash '" + root_ + "/script' </dev/null >'" + root_ + "/screen' 2>'" + root_ + "/errors'";
  const int raw = std::system(command.c_str());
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
