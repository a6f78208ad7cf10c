#pragma once

// Running other programs through /bin/sh.

#include <string>
#include <string_view>

// One shell word that stands for exactly these bytes. A word of only A-Za-z0-9_@%+=:,./- stays as it is.
std::string shell_quote(std::string_view word);
// The same, always in double quotes.
std::string shell_double_quote(std::string_view word);

struct ShellResult {
  std::string output;  // what the command wrote to its standard output
  int status = 0;      // its exit status; 128 + the signal that ended it; -1 when it could not be run

  bool succeeded() const { return status == 0; }
};

// Runs the command on the program's own streams and returns its status.
int run_shell(const std::string& command);
ShellResult run_popen(const std::string& command);
// run_popen with traces. An empty command runs nothing.
ShellResult x_one(const std::string& command, const std::string& label);
