#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// The smallest $1 whose blocks hold `size` bytes and 4096 more.
int block_exponent_for(uint64_t size);

// A level is a digit (0 stores, 1 to 5 go from faster to better, 6 to 9 equal 5) that may be followed by numbers, as
// in "14,38,1". The rest of the first number is the caller's. The second estimates the block's redundancy, from 0 for
// random data to 255; the third has 1 for text and 2 for x86 code.
bool is_method_level(std::string_view method);

// The advanced method string that a level stands for on this block. Throws "invalid method argument".
std::string expand_method_level(std::string_view level, std::span<const uint8_t> block);

}  // namespace engine
