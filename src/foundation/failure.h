#pragma once

// How a failure that ends a command, a worker or a block becomes the text of a message.

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "foundation/run_end.h"

// A lack of memory that says what it interrupted. Handlers of std::bad_alloc take it as any other.
class OutOfMemory : public std::bad_alloc {
 public:
  // `task` reads like "reading the block at 104".
  explicit OutOfMemory(std::string_view task);
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// What a message says of a failure. A plain std::bad_alloc names only its C++ type, so it says "Out of memory", as the
// engine does.
std::string failure_text(const std::exception& error);
// The line that reports a failure of that text, numbered as console messages are.
std::string failure_line(const std::string& text);

// "kelvarium error" with that text, which also becomes the text of the end-of-run hook.
void report_failure(const std::exception& error);

// Runs a step whose failure is reported and becomes status 2. A stop of the run is no failure, and passes.
template <typename Step>
int reporting_failure(Step step) {
  try {
    return step();
  } catch (const std::exception& error) {
    report_failure(error);
    return kStatusError;
  }
}

// Runs one of several commands in a row, as reporting_failure does, so that the others still get their turn. A stop
// after a failure counts as one; any other, such as the pager's quit key, ends them all.
template <typename Command>
int run_one_of_several(Command command) {
  try {
    return reporting_failure(command);
  } catch (const RunStopped& stop) {
    if (!stop.calls_error_hook) throw;
    return kStatusError;
  }
}
