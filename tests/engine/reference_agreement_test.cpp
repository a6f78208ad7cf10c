// The engine's generated code against the reference decoder, which was written apart from it.

#include <gtest/gtest.h>

#include "engine/block_compressor.h"
#include "engine/block_decompressor.h"
#include "engine/engine_support.h"
#include "engine/random_models.h"
#include "refdecoder/decode.h"

namespace engine {
namespace {

std::string random_config(std::mt19937& random, int count) {
  std::string config = "comp 1 0 0 0 " + std::to_string(count);
  for (int i = 0; i < count; ++i) {
    const ComponentRecord component = random_component(random, i);
    config += " " + std::to_string(i) + " " + std::string(component_name(static_cast<uint8_t>(component.type)));
    // length() counts the type byte as well, hence k + 1.
    for (int k = 0; k + 1 < component.length(); ++k) config += " " + std::to_string(component.arguments[k]);
  }
  // The context code keeps two hashes, the first of the newest byte, the second of the newest
  // three. Each run shifts the old second hash left by 11, so after three more runs a byte's share
  // has left the 32 bits.
  return config + " hcomp d=0 *d=0 hashd d++ *d<>a a<<= 11 hashd halt end";
}

std::string coded_block(const std::string& config, std::string_view data) {
  StringBuffer in, out;
  in.write(data);
  BlockCompressor compressor;
  compressor.set_input(&in);
  compressor.set_output(&out);
  compressor.begin_block_from_config(config);
  compressor.begin_segment();
  compressor.compress_input();
  compressor.end_segment();
  compressor.end_block();
  return std::string(out.view());
}

// A stored block whose data goes through the program.
std::string post_processed_block(const Program& program, uint8_t hbits, uint8_t mbits, const std::string& data) {
  const auto low = [](size_t value) { return static_cast<char>(value); };
  // The stored data opens with a 1, the program's size with its low byte first, and the program
  // itself. The size of the whole run, written below, has its high byte first.
  const std::string run = std::string{1, low(program.size()), low(program.size() >> 8)} +
                          std::string(program.begin(), program.end()) + data;
  return unhex("7a5051 02 01 0700 0000") + low(hbits) + low(mbits) + unhex("00 00 00  01 00 00 00  0000") +
         low(run.size() >> 8) + low(run.size()) + run + unhex("00000000 fe ff");
}

std::string decoded_by_engine(const std::string& block) {
  StringBuffer in, out;
  in.write(block);
  BlockDecompressor decompressor(&in);
  decompressor.set_output(&out);
  EXPECT_TRUE(decompressor.find_block() && decompressor.read_segment_name());
  decompressor.read_segment_comment();
  decompressor.decompress();
  return std::string(out.view());
}

bool always_halts(const Program& program, int hbits, int mbits, const std::string& data) {
  // One witness takes all bytes in order, because its state carries over, and then 0xFFFFFFFF,
  // which marks the end of the data. Programs that fail or loop at any point are left out of the
  // comparison.
  Interpreter witness(program, hbits, mbits);
  for (const uint8_t byte : data) {
    if (witness.run(byte) != Interpreter::Outcome::kHalted) return false;
  }
  return witness.run(0xFFFFFFFF) == Interpreter::Outcome::kHalted;
}

TEST(ReferenceDecoder, DecodesWhatRandomModelsCoded) {
  std::mt19937 random(11);
  std::string data = repeat("abracadabra", 60) + std::string(500, '\0');
  // The first 400 bytes take at most eight different values, the other 400 any value.
  for (int i = 0; i < 800; ++i) data += static_cast<char>(random() & (i < 400 ? 0x13 : 0xFF));
  // The last 1000 bytes come again, which gives match components a long repeat to follow.
  data += data.substr(data.size() - 1000);
  for (int round = 0; round < 300; ++round) {
    const std::string config = random_config(random, 1 + random() % 20);
    ASSERT_TRUE(refdecoder::decode_segments(coded_block(config, data)).at(0).data == data) << config;
  }
}

TEST(ReferenceDecoder, RunsRandomProgramsAsTheEngineDoes) {
  std::mt19937 random(12);
  int compared = 0;
  for (int round = 0; round < 3000; ++round) {
    Program program = random_program(random);
    // A ZPAQL program ends in a 0 byte, and the size stored in the block includes it.
    program.push_back(0);
    const int hbits = random() % 4, mbits = random() % 10;
    std::string data = unhex("00 d8 ff");
    for (int i = 0; i < 20; ++i) data += static_cast<char>(random());
    if (!always_halts(program, hbits, mbits, data)) continue;

    const std::string block = post_processed_block(program, hbits, mbits, data);
    ASSERT_EQ(refdecoder::decode_segments(block).at(0).data, decoded_by_engine(block)) << "round " << round;
    ++compared;
  }
  // Keeps the test from passing when nearly all programs were skipped and little was compared.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace engine
