#pragma once

#include <string>
#include <vector>

namespace listing {

// What the arguments of dir ask for: a folder, perhaps with a pattern, and words such as "/s".
struct DirRequest {
  std::string folder;   // ends with '/'; absolute when it exists
  std::string pattern;  // from the first '*' of the argument
  bool recursive = false;
  bool by_size = false;
  bool by_date = false;
  bool all = false;  // only echoed: nothing is ever hidden
};

// Warns when the folder was typed under another name than its absolute one.
DirRequest read_dir_request(std::vector<std::string> arguments);

// The line that names the folder, the words and the first -only pattern.
void print_dir_heading(const DirRequest& request, const std::vector<std::string>& only_list);

}  // namespace listing
