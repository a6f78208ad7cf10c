#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/model_header.h"

namespace engine {

struct CompiledConfig {
  ModelHeader model;
  Program pcomp;              // empty without a post-processor
  std::string pcomp_command;  // the text between "pcomp" and ";"
};

// Compiles a model configuration, in any letter case:
//
//   comp hh hm ph pm n  { index type argument... }  hcomp program  ( end | post 0 end | pcomp command ; program end )
//
// A program is ZPAQL instructions and the structures if/ifnot [else] endif (ifl, ifnotl and elsel for bodies over
// 127 bytes) and do while/until/forever. `arguments` are $1 to $9. A faulty text gets an engine error.
CompiledConfig compile_config(std::string_view text, std::span<const int> arguments = {});

}  // namespace engine
