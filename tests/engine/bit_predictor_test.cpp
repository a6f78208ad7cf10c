#include "engine/bit_predictor.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/config_compiler.h"
#include "engine/engine_support.h"
#include "engine/predictor_tables.h"

namespace engine {
namespace {

template <typename Table>
std::string sha256_of_table(const Table& table) {
  return sha256_of({reinterpret_cast<const char*>(&table), sizeof table});
}

TEST(PredictorTables, AreThoseOfTheFormat) {
  const PredictorTables& tables = predictor_tables();
  EXPECT_EQ(sha256_of_table(tables.states), unhex("96ad98352f52637468ddfdb8c06c6cbd020d824cb8eb5a0023772210f745f358"));
  EXPECT_EQ(sha256_of_table(tables.squash_table),
            unhex("a30192d9028cb5986ad535b215fe4b77043db963cb41708287eaa2d904a01ac3"));
  EXPECT_EQ(sha256_of_table(tables.stretch_table),
            unhex("d355d5d0bb7063369eb030e336d090364ee88f3697a30ea3cae4f726b4d79a53"));
}

TEST(BitPredictor, RefusesArgumentsThatWouldLeaveItsTables) {
  const std::pair<std::string, std::string> cases[] = {
      {"cm 33 0", "max size for CM is 32"},
      {"icm 27", "max size for ICM is 26"},
      {"match 33 0", "max size for MATCH is 32 32"},
      {"match 0 33", "max size for MATCH is 32 32"},
      {"avg 2 0 0", "AVG j >= i"},
      {"avg 0 2 0", "AVG k >= i"},
      {"mix2 33 0 0 0 0", "max size for MIX2 is 32"},
      {"mix2 0 2 2 0 0", "MIX2 k >= i"},
      {"mix2 0 2 0 0 0", "MIX2 j >= i"},
      {"mix 33 0 1 0 0", "max size for MIX is 32"},
      {"mix 0 2 1 0 0", "MIX j >= i"},
      {"mix 0 0 0 0 0", "MIX m not in 1..i-j"},
      {"mix 0 1 2 0 0", "MIX m not in 1..i-j"},
      {"mix 0 1 1 0 0", ""},
      {"isse 33 0", "max size for ISSE is 32"},
      {"isse 0 2", "ISSE j >= i"},
      {"sse 33 0 0 0", "max size for SSE is 32"},
      {"sse 0 2 0 0", "SSE j >= i"},
      {"sse 0 0 9 2", "SSE start > limit*4"},
      {"sse 0 0 8 2", ""},
  };
  BitPredictor predictor;
  for (const auto& [component, error] : cases) {
    const auto config = compile_config("comp 0 0 0 0 3 0 const 1 1 const 2 2 " + component + " hcomp halt end");
    EXPECT_EQ(error_of([&] { predictor.init_model(config.model); }), error) << component;
  }
}

}  // namespace
}  // namespace engine
