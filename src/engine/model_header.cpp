/*
 * Reads and writes the stored form of a block's model, and estimates the memory it needs. Reading
 * is driven by the size field: `left` starts at that size and falls with each part, and what
 * remains after the component list is the length of HCOMP. hsize() computes the same number from
 * the parts, so read_header and write_header must agree with it on every byte.
 */
#include "engine/model_header.h"

#include <cmath>

#include "engine/error.h"

namespace engine {
namespace {

constexpr int kSizeFieldLength = 2;
constexpr int kFixedFieldsLength = 5;  // hh hm ph pm n

uint8_t read_required_byte(Reader& in) {
  const int byte = in.get();
  if (byte < 0) throw_engine_error("unexpected end of file");
  return static_cast<uint8_t>(byte);
}

// `room` is the largest record length that the header's size still allows.
ComponentRecord read_component(Reader& in, int room) {
  // The type byte decides the record's length, so it is checked before any argument is read.
  ComponentRecord record{static_cast<ComponentType>(read_required_byte(in))};
  if (record.length() == 0) throw_engine_error("Invalid component type");
  if (record.length() > room) throw_engine_error("COMP overflows header");
  for (int i = 0; i < record.length() - 1; ++i) record.arguments[i] = static_cast<uint8_t>(in.get());
  return record;
}

double component_memory(const ComponentRecord& record) {
  // Computed in floating point because the exponent is an unchecked byte: 2^255 fits a double but
  // no integer type here.
  const double contexts = std::exp2(record.arguments[0]);
  switch (record.type) {
    case ComponentType::kCm:
      return 4 * contexts;
    case ComponentType::kIcm:
      return 64 * contexts + 1024;
    case ComponentType::kMatch:
      return 4 * contexts + std::exp2(record.arguments[1]);
    case ComponentType::kMix2:
      return 2 * contexts;
    case ComponentType::kMix:
      // The third argument is the number of inputs, and each context has a 4-byte weight for every
      // one of them.
      return 4 * contexts * record.arguments[2];
    case ComponentType::kIsse:
      return 64 * contexts + 2048;
    case ComponentType::kSse:
      return 128 * contexts;
    default:
      return 0;
  }
}

}  // namespace

size_t ModelHeader::hsize() const {
  // The 1 is the zero behind the components; HCOMP's own zero is part of `hcomp`. A model without
  // components or instructions comes to 5 + 1 + 1 = 7.
  size_t size = kFixedFieldsLength + 1 + hcomp.size();
  for (const ComponentRecord& record : components) size += record.length();
  return size;
}

double ModelHeader::estimate_memory() const {
  constexpr size_t kHeaderAllowance = 300;
  // H has 4-byte entries, hence the 2 added to its exponents; M has single bytes.
  double bytes = std::exp2(hh + 2) + std::exp2(hm) + std::exp2(ph + 2) + std::exp2(pm) +
                 static_cast<double>(hsize() + kHeaderAllowance);
  for (const ComponentRecord& record : components) bytes += component_memory(record);
  return bytes;
}

ModelHeader read_header(Reader& in) {
  int left = in.get();
  left += 256 * in.get();

  ModelHeader header;
  for (uint8_t* field : {&header.hh, &header.hm, &header.ph, &header.pm}) *field = static_cast<uint8_t>(in.get());
  header.components.resize(static_cast<uint8_t>(in.get()));
  left -= kFixedFieldsLength;

  for (ComponentRecord& record : header.components) {
    // One byte stricter than needed: a model with components must have an instruction in its HCOMP.
    record = read_component(in, left - kSizeFieldLength - 1);
    left -= record.length();
  }
  if (in.get() != 0) throw_engine_error("missing COMP END");
  // HCOMP needs at least its closing zero. A size field too small for the fixed fields makes
  // `left` negative and also ends here.
  if (--left < 1) throw_engine_error("missing HCOMP");

  header.hcomp.resize(left);
  // The last element is already zero from resize, so the stored zero is only checked, not copied.
  for (int i = 0; i < left - 1; ++i) header.hcomp[i] = read_required_byte(in);
  if (in.get() != 0) throw_engine_error("missing HCOMP END");
  return header;
}

void write_header(const ModelHeader& header, Writer& out) {
  // Must not exceed kMaxSize, as the field has just two bytes.
  const int size = static_cast<int>(header.hsize());
  out.put(size & 255);
  out.put(size >> 8);
  for (const uint8_t field : {header.hh, header.hm, header.ph, header.pm}) out.put(field);
  out.put(static_cast<int>(header.components.size()));
  for (const ComponentRecord& record : header.components) {
    out.put(static_cast<int>(record.type));
    for (int i = 0; i < record.length() - 1; ++i) out.put(record.arguments[i]);
  }
  out.put(0);
  out.write(reinterpret_cast<const char*>(header.hcomp.data()), header.hcomp.size());
}

}  // namespace engine
