#pragma once

#include <string_view>

#include "engine/streams.h"

namespace engine {

// Appends to `out` one whole ZPAQ block, locator tag first, whose one segment holds the bytes of `in`.
//
// `method` is a level with an optional description of the data, such as "1" or "14,38,1" (method_levels.h), or an
// advanced string such as "x4,3ci1" (method.h). The segment is named `filename`; its comment is the size of `in` in
// decimal, followed by a space and `comment` unless that is empty. With `dosha1` it ends with the SHA-1 of `in`.
//
// `in` is scratch afterwards: clear or refill it. Calls may run in parallel. A failure is an engine error and leaves
// an incomplete block in `out`.
void compress_block(StringBuffer& in, Writer& out, std::string_view method, std::string_view filename = {},
                    std::string_view comment = {}, bool dosha1 = true);

// Throws now the engine error that compress_block would throw for this method on any block: "invalid method
// argument", "match length $3 too small", or the complaint of the configuration compiler or of the predictor.
void check_method(std::string_view method);

}  // namespace engine
