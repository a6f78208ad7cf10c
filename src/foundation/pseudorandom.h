#pragma once

#include <cstdint>
#include <span>

// Fills the words from xorshift128+, the same for the same seed: the self-test's digests and the names of the fill
// command's chunks depend on it. When there is an even number of words, the last one keeps its value.
void fill_pseudorandom(std::span<uint32_t> words, uint64_t seed);
