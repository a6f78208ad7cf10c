#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace mirror {

// Some file systems keep only even seconds.
inline bool are_same_time(int64_t date_a, int64_t date_b) { return std::abs(date_a - date_b) <= 2; }

enum class Comparison {
  kFull,
  // Whether the destination looks like the beginning of the source, judged by three windows: two at its start and one
  // at its end. Small files are compared in full.
  kFast
};

// False also when either file cannot be read.
bool check_files_equal(const std::string& source, const std::string& destination, Comparison comparison);

}  // namespace mirror
