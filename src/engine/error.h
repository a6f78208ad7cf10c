#pragma once

#include <string>
#include <string_view>

namespace engine {

// The text of the most recent error of the process, which the end-of-run hook receives. Thread-safe.
void set_last_error_text(std::string_view text);
std::string last_error_text();

// Records the text and throws: std::bad_alloc when it reports a lack of memory, else std::runtime_error.
[[noreturn]] void throw_engine_error(std::string_view text);

}  // namespace engine
