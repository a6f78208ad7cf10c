#pragma once

// The checks of a backup's parts against its hash list. Each reports what it finds, and is true when all is well.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/name_mapping.h"
#include "backup/hash_list.h"

namespace backup {

// Whether an empty file stands in for every number that the list skips.
[[nodiscard]] bool are_holes_filled(const std::vector<ListedPart>& parts);

// Renames each part to its path in `folder`, with -find and -replace applied.
void relocate_parts(std::vector<ListedPart>& parts, const std::string& folder, const NameMapping& mapping);

[[nodiscard]] bool have_listed_sizes(const std::vector<ListedPart>& parts);

// Whether the list knows every file of the pattern that holds anything. Folders are not compared.
[[nodiscard]] bool are_all_listed(const std::vector<ListedPart>& parts, const std::string& pattern);

// Hashes the whole parts under -verify, and otherwise samples of them. `start_ms` is for the speed in the report.
[[nodiscard]] bool have_listed_hashes(const HashList& list, size_t threads, int64_t start_ms);

}  // namespace backup
