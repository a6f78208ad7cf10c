#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// What a finished shell command left behind.
struct Outcome {
  int status = -1;     // the exit status, or 128 + the signal that ended it
  std::string screen;  // standard output
  std::string errors;  // standard error
  std::string log;     // the -output copy, message numbers included; filled by Sandbox::run_logged
};
std::ostream& operator<<(std::ostream& out, const Outcome& outcome);

// EXPECT_THAT(run("t a.zpaq"), ExitsWith(0)) shows the whole output when it fails.
MATCHER_P(ExitsWith, status, "") { return arg.status == status; }

// A test with a temporary folder of its own, which is the current folder while the test runs.
class Sandbox : public testing::Test {
 protected:
  Sandbox();
  ~Sandbox() override;

  // Runs a bash script with no standard input. In it $K is the program, $TESTS the tests' source folder, the
  // functions wait_for and end_at_exit (see sandbox.cpp) wait for and end the processes that it starts, and flip_byte
  // damages a file.
  Outcome shell(const std::string& script) const;
  // The same without root's power to read and write everything. The sandbox's files then belong to that user.
  Outcome shell_unprivileged(const std::string& script) const;
  // Runs the real program; the arguments are shell words.
  Outcome run(const std::string& arguments) const;
  // Also passes -output, to a file outside the current folder.
  Outcome run_logged(const std::string& arguments) const;

  // The absolute path of the current folder, without a trailing slash.
  std::string folder() const { return root_ + "/work"; }

 private:
  Outcome launch(const std::string& launcher, const std::string& program, const std::string& script) const;

  std::string root_;
  std::string previous_folder_;
};

// The absolute path of the built program.
std::string program_path();

// Creates missing parent folders too.
void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void flip_byte(const std::string& path, int64_t offset);  // a negative offset counts from the end

// The same incompressible bytes for the same seed.
std::string random_content(size_t size, uint64_t seed = 1);
