#include "cli/messages.h"

#include <cstdarg>
#include <string>

#include "cli/help/help.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "options/options.h"

bool is_output_bare() { return g_vesko || g_stdout || g_terse; }

void echo_option(const char* format, ...) {
  if (is_output_bare() || g_silent) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string line = vformat_text(format, arguments);
  va_end(arguments);
  // The values are names, often enough, with whatever characters those hold; the line ends as it was formatted.
  const std::string_view values = std::string_view(line).substr(0, line.find_last_not_of('\n') + 1);
  print_naming({values}, "%s", line.c_str());
}

void reject_command_line() {
  print_usage();
  stop_with_status(kStatusError);
}
