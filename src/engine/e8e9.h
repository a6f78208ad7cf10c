#pragma once

#include <cstdint>
#include <span>

namespace engine {

// Makes the targets of x86 calls and jumps absolute, so that calls of one function look alike: behind every E8 or E9
// whose 32-bit operand has 00 or FF on top, the position is added to the operand's low three bytes.
void e8e9_forward(std::span<uint8_t> block);

}  // namespace engine
