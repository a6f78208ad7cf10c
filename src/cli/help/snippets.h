#pragma once

#include <string>
#include <string_view>

namespace help {

// Replaces each known {name} in a help text: lines that several topics share, and what is known only at run time.
// Other braces stay as they are.
std::string expand_snippets(std::string_view text);

}  // namespace help
