#pragma once

#include <string>

// Whether writing `output` could harm the archive of `pattern`: it is one of the archive's parts under any name, or a
// name that the pattern gives a part, such as the next one, which readers would take for a continuation. Says so when
// it could. Throws FileError when it cannot be told.
[[nodiscard]] bool report_harm_to_source(const std::string& output, const std::string& pattern);
