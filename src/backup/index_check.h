#pragma once

#include <string>

namespace backup {

// Reads a backup's index file and its parts, and reports whether both are undamaged and describe the same archive.
[[nodiscard]] bool index_describes_parts(const std::string& index_file, const std::string& pattern);

}  // namespace backup
