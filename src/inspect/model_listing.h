#pragma once

// A block's model as configuration text, which the engine's compiler turns back into the same bytes.

#include <string_view>

namespace inspect {

// Takes what BlockDecompressor::model_header and pcomp_program return.
void print_block_config(std::string_view header, std::string_view pcomp);

}  // namespace inspect
