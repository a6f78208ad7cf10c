#pragma once

// The two texts that `sum` writes and `versum` reads.
//
// The program's own list may be mixed with any other output; only its rows begin with '|':
//   |SHA-1: 86F7E4...67B8 [              1.024]     |folder/first
//   |SHA-1: 86F7E4...67B8 [              1.024] === |folder/duplicate
//
// A hashdeep list holds nothing else:
//   %%%% kelvarium 60.1h
//   %%%% size,sha1,filename
//   ## comments
//   1024,86f7e4...67b8,folder/first

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filetools/hashlists/hashed_files.h"

namespace hashlists {

// These include their line ends. `name` is the file's name as it is to be shown.
std::string format_list_row(const HashedFile& file, std::string_view name, bool is_duplicate);
std::string format_hashdeep_header(std::string_view algorithm, const std::vector<std::string>& arguments);
std::string format_hashdeep_row(const HashedFile& file, std::string_view name);

struct ListedFile {
  std::string name;
  std::string algorithm;
  std::string digest;
  int64_t size = 0;
};

// These append the rows of a list's text. They return false, after a message, where it is malformed.
[[nodiscard]] bool read_hash_list(std::string_view text, std::vector<ListedFile>& rows);
[[nodiscard]] bool read_hashdeep_list(std::string_view text, std::vector<ListedFile>& rows);

}  // namespace hashlists
