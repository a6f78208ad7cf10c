#pragma once

#include <cstdint>
#include <string>

// The machine's architecture, such as "x86_64".
std::string getuname();
// At least 1.
int count_cpu_cores();
// In bytes; 0, after a message, when unknown.
int64_t get_available_memory();
