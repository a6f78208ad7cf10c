#pragma once

#include <string>
#include <string_view>

// Random changes to an archive hardly ever get past the SHA-1 of its blocks. So the journal fuzzer's input is a script
// that says what goes into the blocks, and the archive is built from it with true sizes and checksums.
//
// A script is a row of steps, each behind kStepMark. The first byte of a step says what becomes of the others:
//
//   f          a fragment in the open d block             e    that d block ends
//   r          records for the version's i block          v    the version is appended
//   c d h i    a block of that type on its own: a byte for its number, and its content
//   s          a streaming block: a name, a zero, and its content
//   any other  the bytes are appended as they are, so a real archive is a script too
inline constexpr std::string_view kStepMark = "\n@@";

std::string build_archive(std::string_view script);
