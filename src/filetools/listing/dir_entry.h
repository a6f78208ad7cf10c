#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/filesystem.h"

namespace listing {

// One line of dir.
struct DirEntry {
  std::string name;
  int64_t size = 0;
  int64_t date = 0;
  std::string hash;  // empty when the file was not hashed, or could not be
  FileInfo scanned;  // its device and inode, which alone are read
};
using DirEntries = std::vector<DirEntry>;

}  // namespace listing
