#include "refdecoder/block_header.h"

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

}  // namespace

BlockHeader read_header(RefReader& input) {
  const int size_low = input.get();
  const int size_high = input.get();
  if (size_high == kEnd) ref_fail("end of header");
  const uint64_t header_end = input.count() + size_low + 256 * size_high;

  BlockHeader header;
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

}  // namespace refdecoder
