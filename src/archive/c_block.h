#pragma once

#include <cstdint>

#include "engine/streams.h"

// Every version starts with a c block, which holds the size of the version's d blocks. It is stored uncompressed, so
// that it can be rewritten in place once that size is known.
inline constexpr int64_t kCBlockSize = 104;
// The size in the c block of a version that is still being written. Readers stop there.
inline constexpr int64_t kUncommittedSize = -1;

void writejovakheader(engine::Writer& out, int64_t date, int64_t csize, uint32_t first_fragment);
