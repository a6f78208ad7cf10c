#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/bytecode.h"
#include "engine/streams.h"

namespace engine {

// ZPAQL bytecode, its closing zero included.
using Program = std::vector<uint8_t>;

// One entry of a model's component list. The arguments, by type (j and k are earlier components, s is the log2 of
// the number of contexts):
//
//   const c       cm s limit    icm s                      match s bufbits        avg j k weight
//   isse s j      sse s j start limit                      mix s j m rate mask    mix2 s j k rate mask
struct ComponentRecord {
  ComponentType type{};
  std::array<uint8_t, 5> arguments{};

  int length() const { return component_length(static_cast<uint8_t>(type)); }
  bool operator==(const ComponentRecord&) const = default;
};

// The model of a block. Stored as: hsize (16 bits, little-endian) hh hm ph pm n component... 0 hcomp
struct ModelHeader {
  static constexpr size_t kMaxSize = 65535;

  // Log2 of the sizes of H and M: for the context program, then for the post-processor.
  uint8_t hh = 0, hm = 0, ph = 0, pm = 0;
  std::vector<ComponentRecord> components;
  Program hcomp;

  // Without components the block's data is stored, not coded.
  bool is_modeled() const { return !components.empty(); }
  // The number of stored bytes behind the size field.
  size_t hsize() const;
  // The bytes that the tables of this model take.
  double estimate_memory() const;
};

// Checks the layout only; the components' arguments are checked when a predictor is built from them.
ModelHeader read_header(Reader& in);
void write_header(const ModelHeader& header, Writer& out);

}  // namespace engine
