#pragma once

#include <string>
#include <vector>

namespace backup {

// Concatenates the parts of an archive into the one file of `outputs`, byte for byte, which appears only once it is
// complete. Returns the command's status.
[[nodiscard]] int merge_parts(const std::string& pattern, const std::vector<std::string>& outputs);

}  // namespace backup
