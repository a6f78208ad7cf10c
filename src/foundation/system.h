#pragma once

#include <cstdint>
#include <string>

// The machine's architecture, such as "x86_64".
std::string getuname();
// The CPUs that this process may use: those of its CPU affinity, and no more than its control group's CPU quota
// allows, rounded up. At least 1.
int count_cpu_cores();
// In bytes; 0, after a message, when unknown.
int64_t get_available_memory();
