#pragma once

// The help texts, as data. Each is a raw string that starts with a line break and reads as it is printed, but for
// the {names} of snippets.h. Switch texts start at column 18 and example command lines at column 37.

#include <span>
#include <string_view>

namespace help {

struct Topic {
  std::string_view word;
  std::string_view description;  // one line, for the list of help words
  std::string_view text;
  std::string_view examples = {};
  std::string_view alias = {};  // a second help word for the same topic
  bool has_examples_heading = true;
  bool hides_examples_in_other_modes = false;  // while g_optional names another command
};

std::span<const Topic> archive_topics();
std::span<const Topic> folder_topics();
std::span<const Topic> backup_topics();
std::span<const Topic> selftest_topics();

// Lists of switches that belong to no single command. They have no examples.
std::span<const Topic> section_topics();

}  // namespace help
