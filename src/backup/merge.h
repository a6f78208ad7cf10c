#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/hash_list.h"
#include "foundation/work_file.h"

namespace backup {

// Concatenates the parts of an archive into the one file of `outputs`, byte for byte, which appears only once it is
// complete and reads back as a whole archive, every block decoded and checked by up to `threads` threads. Returns the
// command's status.
[[nodiscard]] int merge_parts(const std::string& pattern, const std::vector<std::string>& outputs, size_t threads);

// The same into a file that stays pending for the caller to publish. With a `list`, every part must have the digest
// that it lists for that name while it is read; an empty part may be missing from it.
[[nodiscard]] int merge_parts_into(const std::string& pattern, PendingFile& output,
                                   const std::optional<HashList>& list);

}  // namespace backup
