// Writes an archive whose one d block costs its reader all the work that the budget allows:
//
//   crafted_archive LOAD SIZE [DECLARED] > a.zpaq
//
// LOAD is context-loop, context, post, components or memory (support/crafted_block.h); SIZE the bytes of coded data
// that the block takes; DECLARED what its fragments add up to, 16 MiB unless given.

#include <cstdio>
#include <exception>
#include <string>

#include "support/crafted_block.h"

int main(int argc, char** argv) try {
  CraftedBlock block;
  if (argc < 3 || argc > 4 || !parse_crafted_load(argv[1], block.load)) {
    std::fputs("usage: crafted_archive context-loop|context|post|components|memory SIZE [DECLARED]\n", stderr);
    return 2;
  }
  block.size = std::stoull(argv[2]);
  if (argc == 4) block.declared = std::stoull(argv[3]);
  if (block.declared >= (uint64_t{1} << 32) - 64) {
    std::fputs("crafted_archive: DECLARED must be below 4 GiB\n", stderr);
    return 2;
  }
  const std::string archive = crafted_archive(block);
  return std::fwrite(archive.data(), 1, archive.size(), stdout) == archive.size() && std::fflush(stdout) == 0 ? 0 : 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "crafted_archive: %s\n", error.what());
  return 1;
}
