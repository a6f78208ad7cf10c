#pragma once

// The -to folder as a whole.

#include <cstdint>
#include <optional>
#include <string>

namespace extract {

// The bytes that the folder holds, whatever the selection switches say, when there are any or it cannot be told.
std::optional<int64_t> bytes_at_risk(const std::string& folder);

// Throws, after saying why, unless the folder is writable and has room for `needed` bytes once `freed` are erased.
void require_space(const std::string& target, int64_t needed, int64_t freed);

// Removes the empty folders in it, and then itself; never a file. True when nothing is left.
[[nodiscard]] bool removetempdirifempty(const std::string& folder);

}  // namespace extract
