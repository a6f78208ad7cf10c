#include "refdecoder/block_header.h"

#include <array>
#include <cmath>

#include "refdecoder/error.h"

namespace refdecoder {
namespace {

uint8_t read_required(RefReader& input) {
  const int byte = input.get();
  if (byte == kEnd) ref_fail("unexpected end of file");
  return static_cast<uint8_t>(byte);
}

// The end of the input reads as 255 here, and a later check reports it.
uint8_t read_leniently(RefReader& input) { return static_cast<uint8_t>(input.get()); }

size_t parameter_count(uint8_t type) {
  static constexpr std::array<size_t, 9> kCounts = {1, 2, 1, 2, 3, 5, 5, 2, 4};
  if (type < 1 || type > kCounts.size()) ref_fail("Invalid component type");
  return kCounts[type - 1];
}

ComponentDescription read_component(RefReader& input, uint64_t header_end) {
  // The format leaves room for the two closing zeros, and for one byte more.
  constexpr size_t kRoomAfterComponent = 3;
  const uint8_t type = read_required(input);
  const size_t count = parameter_count(type);
  if (input.count() + count + kRoomAfterComponent > header_end) ref_fail("COMP overflows header");

  ComponentDescription component{ComponentType{type}};
  for (size_t i = 0; i < count; ++i) component.parameters[i] = read_leniently(input);
  return component;
}

// The tables of a component: so many bytes for each of its contexts, 2^(first parameter) of them, and so many besides.
// A MIX has a set of contexts for each of its inputs (the third parameter), and a MATCH also keeps the last
// 2^(second parameter) bytes.
struct ComponentMemory {
  double per_context = 0;
  double besides = 0;
};
constexpr std::array<ComponentMemory, 10> kMemoryByType = {{
    {},          // none
    {},          // CONST
    {4, 0},      // CM
    {64, 1024},  // ICM
    {4, 0},      // MATCH
    {},          // AVG
    {2, 0},      // MIX2
    {4, 0},      // MIX
    {64, 2048},  // ISSE
    {128, 0},    // SSE
}};

double memory_needed(const ComponentDescription& component) {
  const auto& p = component.parameters;
  const auto [per_context, besides] = kMemoryByType.at(static_cast<size_t>(component.type));
  const double inputs = component.type == ComponentType::kMix ? p[2] : 1;
  const double history = component.type == ComponentType::kMatch ? std::exp2(p[1]) : 0;
  return per_context * std::exp2(p[0]) * inputs + besides + history;
}

}  // namespace

BlockHeader read_header(RefReader& input) {
  const int size_low = input.get();
  const int size_high = input.get();
  if (size_high == kEnd) ref_fail("end of header");
  BlockHeader header{.size = static_cast<size_t>(size_low + 256 * size_high)};
  const uint64_t header_end = input.count() + header.size;

  header.hcomp_memory = {read_leniently(input), read_leniently(input)};
  header.pcomp_memory = {read_leniently(input), read_leniently(input)};
  header.components.resize(read_leniently(input));
  for (ComponentDescription& component : header.components) component = read_component(input, header_end);
  if (input.get() != 0) ref_fail("missing COMP END");

  if (input.count() >= header_end) ref_fail("missing HCOMP");
  header.hcomp.resize(header_end - input.count() - 1);
  for (uint8_t& byte : header.hcomp) byte = read_required(input);
  if (input.get() != 0) ref_fail("missing HCOMP END");
  return header;
}

double memory_needed(const BlockHeader& header) {
  // H holds 4-byte words.
  const auto machine = [](MemorySize size) { return std::exp2(size.h_bits + 2) + std::exp2(size.m_bits); };
  constexpr double kHeaderMargin = 300;
  double bytes = machine(header.hcomp_memory) + machine(header.pcomp_memory) + header.size + kHeaderMargin;
  for (const ComponentDescription& component : header.components) bytes += memory_needed(component);
  return bytes;
}

}  // namespace refdecoder
