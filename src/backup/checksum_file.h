#pragma once

#include <string>
#include <vector>

#include "backup/hash_list.h"

namespace backup {

// Compares the listed hashes with a file in md5sum's format, such as one made on the machine that holds a copy of the
// backup, and reports. True when it names at least one part of the pattern, and agrees about all that it names.
[[nodiscard]] bool agrees_with_checksum_file(const std::vector<ListedPart>& parts, const std::string& pattern,
                                             const std::string& path);

}  // namespace backup
