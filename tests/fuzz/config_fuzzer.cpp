// Compiles a model configuration. What compiles must survive a block header, and translate to machine code; it is not
// run, since a program may loop.

#include <array>
#include <climits>
#include <cstdlib>

#include "engine/bit_predictor.h"
#include "engine/config_compiler.h"

namespace {

constexpr std::array kArguments = {0, 1, 4, 255, 256, 65535, -1, INT_MAX, INT_MIN};
constexpr double kLargestModelBuilt = 1 << 20;

void require_readable_header(const engine::ModelHeader& model) {
  engine::StringBuffer stored;
  engine::write_header(model, stored);
  const engine::ModelHeader copy = engine::read_header(stored);
  if (copy.components != model.components || copy.hcomp != model.hcomp || stored.remaining() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::CompiledConfig config;
  try {
    config = engine::compile_config({reinterpret_cast<const char*>(data), size}, kArguments);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // An empty HCOMP fails on its first byte, so no block is ever finished with one, and readers refuse it.
  if (config.model.hcomp.size() > 1) require_readable_header(config.model);
  if (config.model.estimate_memory() > kLargestModelBuilt) return 0;
  try {
    engine::BitPredictor().init_model(config.model);
  } catch (const std::runtime_error&) {  // a component's arguments are out of range
  }
  return 0;
}
