/*
 * Steps the bit predictor in lockstep with a plain-arithmetic witness and requires equal
 * predictions before each update. Models come from random components and from configurations that
 * push weights to their limits, while out-of-range arguments must be refused by init_model. The
 * witness takes its contexts from a separate ZPAQL machine; the predictor under test is given only
 * the model and the bits. Hashes pin the lookup tables.
 */
#include "engine/bit_predictor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/config_compiler.h"
#include "engine/engine_support.h"
#include "engine/plain_predictor.h"
#include "engine/predictor_tables.h"
#include "engine/random_models.h"

namespace engine {
namespace {

template <typename Table>
std::string sha256_of_table(const Table& table) {
  return sha256_of({reinterpret_cast<const char*>(&table), sizeof table});
}

// A stream decodes only with the very tables it was coded with, so a changed entry has to fail
// here even if coder and decoder still agree with each other.
TEST(PredictorTables, AreThoseOfTheFormat) {
  const PredictorTables& tables = predictor_tables();
  EXPECT_EQ(sha256_of_table(tables.states), unhex("96ad98352f52637468ddfdb8c06c6cbd020d824cb8eb5a0023772210f745f358"));
  EXPECT_EQ(sha256_of_table(tables.squash_table),
            unhex("a30192d9028cb5986ad535b215fe4b77043db963cb41708287eaa2d904a01ac3"));
  EXPECT_EQ(sha256_of_table(tables.stretch_table),
            unhex("d355d5d0bb7063369eb030e336d090364ee88f3697a30ea3cae4f726b4d79a53"));
}

bool agrees_with_plain_arithmetic(BitPredictor& predictor, const ModelHeader& model, std::string_view data) {
  predictor.init_model(model);
  PlainPredictor witness(model.components);
  ZPAQL contexts;
  contexts.init_machine(model.hcomp, model.hh, model.hm);
  for (const uint8_t byte : data) {
    // Bits go in from the most significant down: 0x61 is fed as 0, 1, 1, 0, 0, 0, 0, 1.
    for (int place = 7; place >= 0; --place) {
      if (predictor.predict_bit() != witness.predict_bit()) return false;
      predictor.update_bit(byte >> place & 1);
      witness.update_bit(byte >> place & 1);
    }
    // Contexts change only between bytes, so the program runs after the eighth update and its H
    // values serve the next byte.
    contexts.run(byte);
    for (size_t i = 0; i < witness.contexts.size(); ++i) witness.contexts[i] = contexts.h(i);
  }
  return true;
}

TEST(BitPredictor, RandomModelsPredictWhatPlainArithmeticDoes) {
  std::mt19937 random(3);
  std::string data = repeat("abracadabra", 40) + std::string(300, '\0');
  for (int i = 0; i < 200; ++i) data += static_cast<char>(random() & 0x13);
  // The last 400 bytes, 200 zeros and 200 random ones, come again, which gives match models a long
  // repeat to follow.
  data += data.substr(data.size() - 400);

  // One predictor serves all rounds, so state that init_model left over from an earlier model
  // would show up as a mismatch.
  BitPredictor predictor;
  ModelHeader model = compile_config("comp 1 0 0 0 0 hcomp d=0 *d=0 hashd d++ *d<>a a<<= 11 hashd halt end").model;
  for (int round = 0; round < 120; ++round) {
    model.components.resize(round == 0 ? 255 : 1 + random() % 14);
    for (int i = 0; i < std::ssize(model.components); ++i) model.components[i] = random_component(random, i);
    ASSERT_TRUE(agrees_with_plain_arithmetic(predictor, model, data)) << "round " << round;
  }
}

// Inputs that are faint but always right drive weights to both limits.
TEST(BitPredictor, WeightsSaturate) {
  const std::string data = repeat("The quick brown fox", 1000);
  BitPredictor predictor;
  for (const std::string last : {"isse 0 2", "mix 0 2 1 255 0", "mix 0 1 1 255 0"}) {
    // The text ends in "3", the index of the component that `last` supplies. It reads either the
    // average, in which the match weighs 16 parts of 256, or the constant alone, which 127 puts
    // just below the neutral 128.
    const auto config = compile_config("comp 2 0 0 0 4 0 match 8 8 1 const 127 2 avg 0 1 16 3 " + last +
                                       " hcomp d=0 *d=a d= 3 hashd halt end");
    EXPECT_TRUE(agrees_with_plain_arithmetic(predictor, config.model, data + std::string(2000, '\xFF'))) << last;
  }
}

TEST(BitPredictor, RefusesArgumentsThatWouldLeaveItsTables) {
  // The component under test has index 2, after two constants, so only inputs 0 and 1 exist. An
  // empty error marks an accepted boundary: "mix 0 1 1" ends at input 1 where "mix 0 1 2" would
  // reach itself, and an SSE limit of 2 allows a start of 8 but not 9.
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
    // Compiling happens outside error_of, so the refusal has to come from init_model and not from
    // the compiler.
    const auto config = compile_config("comp 0 0 0 0 3 0 const 1 1 const 2 2 " + component + " hcomp halt end");
    EXPECT_EQ(error_of([&] { predictor.init_model(config.model); }), error) << component;
  }
}

}  // namespace
}  // namespace engine
