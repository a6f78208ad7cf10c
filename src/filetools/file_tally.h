#pragma once

#include <cstdint>

// So many files, of so many bytes.
struct FileTally {
  int64_t files = 0;
  int64_t bytes = 0;

  void count(int64_t size) {
    ++files;
    bytes += size;
  }
};
