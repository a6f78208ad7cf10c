#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/hash_list.h"

namespace backup {

// Concatenates the parts of an archive into the one file of `outputs`, byte for byte, which appears only once it is
// complete. With a `list`, every part must have the digest that it lists for that name while it is read; an empty part
// may be missing from it. Returns the command's status.
[[nodiscard]] int merge_parts(const std::string& pattern, const std::vector<std::string>& outputs,
                              const std::optional<HashList>& list = std::nullopt);

}  // namespace backup
