#include "support/crafted_block.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "archive/c_block.h"
#include "archive/journal_format.h"
#include "engine/block_format.h"
#include "engine/config_compiler.h"
#include "engine/encoder.h"
#include "engine/engine_support.h"
#include "engine/work_budget.h"

namespace {

using engine::repeat;
using namespace engine::work_budget;

constexpr int64_t kDate = 20240101120000;
constexpr std::string_view kSilentPostProcessor = "pcomp silent ; halt end";
// The same predictions as those of every crafted model, at a fraction of the work.
constexpr std::string_view kCodingModel = "comp 0 0 0 0 1 0 const 255 hcomp halt end";

std::string number(uint64_t value) { return std::to_string(value) + " "; }

// What a context program earns in each run.
uint64_t run_share(int components) { return kInstructionsPerByte + kInstructionsPerComponent * components; }

// The slowest instructions that touch no memory, in at most `positions` bytes: B = 7 keeps each a true division.
std::string divisions(uint64_t positions) {
  return positions < 6 ? "" : "b= 7 c=0 c-- " + repeat("a/=b a-=c ", static_cast<int>((positions - 4) / 2));
}

// Runs `body` twice. Each run earns the program's length besides its share, and a run that goes straight to its halt
// spends only that, so the second round spends the share. D counts the rounds.
std::string twice(const std::string& body) { return "d= 2 do " + body + "d-- a=d a> 0 while "; }

// What `twice` adds to the round that it repeats, at most: d-- a=d a> 0 and the jt.
constexpr uint64_t kTwiceCharge = 8;

// The bytes of a post-processor, without the zero that ends it.
uint64_t length_of(const std::string& pcomp) {
  return engine::compile_config("comp 0 0 0 0 0 hcomp halt " + pcomp).pcomp.size() - 1;
}

// A = value, in 7 instructions.
std::string load_a(uint64_t value) {
  return "a= " + number(value >> 24 & 255) + "a<<= 8 a+= " + number(value >> 16 & 255) +
         "a<<= 8 a+= " + number(value >> 8 & 255) + "a<<= 8 a+= " + number(value & 255);
}

// Spends at its first run what its advance allows, and then all that each run earns: each run is charged for the
// whole program up to its halt, and then for a second round of its divisions.
std::string spending_post_processor(uint64_t output_limit, int pm) {
  constexpr uint64_t kRound = 65;  // 30 pairs of divisions, d--, a=d and a> 0, up to the jt
  const auto program = [&](uint64_t first_run) {
    const std::string start = "pcomp spend ; a=r 0 a== 0 ifl a= 1 r=a 0 b= 7 c=0 c-- " + load_a(first_run / kRound) +
                              " d=a do " + repeat("a/=b a-=c ", 30) + "d-- a=d a> 0 while endif ";
    return start + twice(divisions(kInstructionsPerByte - kTwiceCharge)) + "halt end";
  };
  // load_a takes as many bytes whatever its value.
  const uint64_t length = length_of(program(0)) + 1;
  return program(allowance(1, 0, advance(output_limit, pm), 0, length) - 2 * (kInstructionsPerByte + length));
}

// 126 ICM and ISSE pairs, a MIX of them all, and the CONST.
std::string many_components() {
  constexpr int kMixed = 252;
  std::string text = "comp 8 0 0 0 254 ";
  for (int i = 0; i < kMixed; ++i) text += number(i) + (i % 2 == 0 ? "icm 16 " : "isse 16 " + number(i - 1));
  text += number(kMixed) + "mix 16 0 " + number(kMixed) + "24 255 253 const 255 ";
  const std::string contexts = "d=0 " + repeat("a+=d hashd d++ ", 253);
  return text + "hcomp " + contexts + twice(divisions(run_share(254) - kTwiceCharge)) + "halt ";
}

std::string config(const CraftedBlock& block) {
  const std::string one_const = "0 0 0 0 1 0 const 255 hcomp ";
  constexpr int kLargestBits = 32;
  switch (block.load) {
    case CraftedLoad::kLongContextLoop:
      return "comp " + one_const + "d= 62 do " + repeat("b++ c++ ", 30'000) + "d-- a=d a> 0 while halt " +
             std::string(kSilentPostProcessor);
    case CraftedLoad::kContextProgram:
      return "comp " + one_const + twice(divisions(run_share(1) - kTwiceCharge)) + "halt " +
             std::string(kSilentPostProcessor);
    case CraftedLoad::kPostProcessor:
      return "comp 0 0 0 32 1 0 const 255 hcomp halt " + spending_post_processor(block.declared + 16, kLargestBits);
    case CraftedLoad::kComponents:
      return many_components() + std::string(kSilentPostProcessor);
    case CraftedLoad::kMemory:
      // hash reads M[B], *b=a dirties its page, and b=a goes on to the next at random.
      return "comp 32 32 32 32 1 0 const 255 hcomp " +
             twice(repeat("hash *b=a b=a ", static_cast<int>((run_share(1) - kTwiceCharge) / 3))) + "halt " +
             std::string(kSilentPostProcessor);
  }
  return "";
}

// The selector and the post-processor, then bytes of 255 until the reader has decoded one more than it allows, and
// then bytes of 0, which take far more bits, until the coded data takes `size` bytes.
std::string coded_data(const engine::Program& pcomp, size_t size, uint64_t output_limit) {
  engine::StringBuffer out;
  engine::Encoder encoder;
  encoder.set_output(&out);
  encoder.init_model(engine::compile_config(kCodingModel).model);
  const size_t length = pcomp.size();
  encoder.encode(std::array<uint8_t, 3>{engine::block_format::kSelectProgram, static_cast<uint8_t>(length),
                                        static_cast<uint8_t>(length >> 8)});
  encoder.encode(pcomp);
  constexpr size_t kPiece = 1 << 16;
  const std::vector<uint8_t> ones(kPiece, 255), zeros(kPiece, 0);
  for (uint64_t left = decoded_limit(output_limit) + 1; left > 0 && out.size() < size; left -= std::min(left, kPiece)) {
    encoder.encode(std::span(ones).first(std::min(left, kPiece)));
  }
  constexpr size_t kCodedBytesPerZero = 11;
  while (out.size() < size) {
    encoder.encode(std::span(zeros).first(std::min((size - out.size()) / kCodedBytesPerZero + 1, kPiece)));
  }
  encoder.end_data();
  return std::string(out.view());
}

}  // namespace

std::string crafted_d_block(const CraftedBlock& block) {
  using namespace engine::block_format;
  const auto declared_size = static_cast<uint32_t>(crafted_output_limit(block));
  const engine::CompiledConfig compiled = engine::compile_config(config(block));
  engine::StringBuffer out;
  out.write(kLocatorTag);
  out.write(kBlockMarker);
  out.put(kLevelModeled);
  out.put(kTypeZpaql);
  engine::write_header(compiled.model, out);
  out.put(kSegmentStart);
  out.write(JournalBlockName{kDate, 'd', 1}.text());
  out.put(0);
  out.write(std::to_string(declared_size) + " ");
  out.write(kJournalMark);
  out.put(0);
  out.put(0);
  out.write(coded_data(compiled.pcomp, block.size, declared_size));
  out.put(kSegmentEndPlain);
  out.put(kBlockEnd);
  return std::string(out.view());
}

bool parse_crafted_load(const std::string& name, CraftedLoad& load) {
  constexpr std::array<std::pair<std::string_view, CraftedLoad>, 5> kNames = {{
      {"context-loop", CraftedLoad::kLongContextLoop},
      {"context", CraftedLoad::kContextProgram},
      {"post", CraftedLoad::kPostProcessor},
      {"components", CraftedLoad::kComponents},
      {"memory", CraftedLoad::kMemory},
  }};
  const auto found = std::ranges::find(kNames, name, &std::pair<std::string_view, CraftedLoad>::first);
  if (found == kNames.end()) return false;
  load = found->second;
  return true;
}

std::string crafted_archive(const CraftedBlock& block) {
  // Two fragments, since each holds less than 2 GiB; the sizes, a zero and their count follow them in the block.
  const auto first = static_cast<int32_t>(block.declared / 2);
  const std::vector<HT> fragments = {{.usize = first}, {.usize = static_cast<int32_t>(block.declared - first)}};
  const std::string data = crafted_d_block(block);

  engine::StringBuffer archive, content;
  writejovakheader(archive, kDate, static_cast<int64_t>(data.size()), 1);
  archive.write(data);
  write_fragment_table(content, static_cast<uint32_t>(data.size()), fragments);
  write_journal_block(archive, {kDate, 'h', 1}, content, "0");
  write_file_record(content, "crafted", kDate, 'u' | 0100644 << 8, std::vector<uint32_t>{1, 2});
  write_journal_block(archive, {kDate, 'i', 1}, content, "0");
  return std::string(archive.view());
}
