#pragma once

#include <cstdint>
#include <string_view>

// Counts of names that some file system may refuse.
struct NameKinds {
  int64_t long_names = 0;  // above 255 bytes
  int64_t ads = 0;         // alternate data streams
  int64_t windows_paths = 0;
  int64_t unc = 0;
  int64_t utf8 = 0;
  int64_t relative = 0;  // with a ".." component
};

void count_name_kinds(std::string_view name, NameKinds& kinds);
