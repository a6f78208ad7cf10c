#pragma once

#include <cstdint>
#include <string>

// Archives whose one d block no writer would make: built by the format's rules to cost its reader all the work that
// the budget allows, or more. Its model's last component is a CONST 255, so that each byte of 255 that it decodes
// takes about 0.004 bits, and its post-processor puts out nothing, so that only the size that its fragments declare
// bounds what it decodes.
enum class CraftedLoad {
  kLongContextLoop,  // the context program runs 62 rounds of 60,000 instructions in each run: beyond the budget
  kContextProgram,   // the context program spends on divisions all that each run earns
  kPostProcessor,    // spends its whole advance in its first run, then all that each run earns, on divisions
  kComponents,       // 254 components, with a new context for each at every byte
  kMemory,           // H and M of 2^32 for both programs, and a context program that writes all over its M
};

struct CraftedBlock {
  CraftedLoad load = CraftedLoad::kContextProgram;
  size_t size = 85'000;                    // about this many bytes of coded data
  uint64_t declared = uint64_t{16} << 20;  // what the fragments add up to, below 4 GiB
};

// The block's name in the tool's arguments: "context-loop", "context", "post", "components" or "memory".
bool parse_crafted_load(const std::string& name, CraftedLoad& load);

// The d block alone, and what its reader lets it put out: its two fragments, their sizes, a zero and their count.
std::string crafted_d_block(const CraftedBlock& block);
inline uint64_t crafted_output_limit(const CraftedBlock& block) { return block.declared + 16; }

// One version that holds a file "crafted", of the two fragments, in the crafted d block.
std::string crafted_archive(const CraftedBlock& block);
