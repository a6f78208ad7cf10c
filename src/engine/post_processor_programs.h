#pragma once

#include <cstddef>
#include <string>

#include "engine/method.h"

// The ZPAQL programs that undo the transforms. One travels in every transformed block, so any ZPAQ decoder can restore
// it. A program runs once for each decoded byte, which it finds in A, and once more with A above 255 at the end.
namespace engine {

// The last section of a configuration: from "pcomp" to "end", or "end" alone when there is nothing to undo.
std::string post_processor_section(const MethodArguments& arguments);

// The length of that program once compiled, with its end byte; 0 when there is none.
size_t post_processor_size(const MethodArguments& arguments);

}  // namespace engine
