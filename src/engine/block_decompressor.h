#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/sha1.h"
#include "engine/streams.h"
#include "engine/work_budget.h"

namespace engine {

// Reads ZPAQ blocks (the layout is in block_format.h):
//
//   while (find_block())
//     while (read_segment_name()) { read_segment_comment(); decompress()...; read_segment_end(); }
//
// It is cheap to build, and serves one thread at a time. The Reader, the Writer and the SHA1 stay the caller's.
// Damaged or hostile input gets an engine error; the object is then good only for buffered() and destruction.
class BlockDecompressor {
 public:
  explicit BlockDecompressor(Reader* in = nullptr);
  ~BlockDecompressor();

  // Bytes already read ahead stay: after a seek, build a new object.
  void set_input(Reader* in);
  // Both receive the decoded data; either may be null.
  void set_output(Writer* out);
  void set_sha1(SHA1* sha1);

  // Skips to the next block and reads its header; false at the end of the input. `memory` receives the number of
  // bytes that decoding the block would need.
  bool find_block(double* memory = nullptr);
  // False at the end of the block. A StringWriter bounds the text's length; null discards it.
  bool read_segment_name(Writer* name = nullptr);
  void read_segment_comment(Writer* comment = nullptr);
  bool skip_segment_name() { return read_segment_name(nullptr); }
  void skip_segment_comment() { read_segment_comment(nullptr); }
  // The current block decodes to at most `bytes`, counted after post-processing; a byte more is damage: "output
  // overflow", as is data that decodes to more than work_budget::decoded_limit of it before post-processing. Until it
  // is called, find_block allows the most that a block may hold, 4 GiB - 1.
  void limit_output(uint64_t bytes);
  // Decodes `count` bytes as they are before post-processing, or the whole segment for -1. Returns false once the
  // segment's data has ended. Until then the output may lag behind by up to 16 KiB.
  bool decompress(int64_t count = -1);
  // Returns the stored SHA-1, which the caller compares. Data that was not decoded is skipped, and then no later
  // segment of the block can be decoded.
  std::optional<SHA1::Digest> read_segment_end();

  // Bytes read ahead and not yet consumed: this object stands that far before its Reader.
  size_t buffered() const;

  // The current block's header as stored, from its two size bytes to the end byte of HCOMP.
  std::string model_header() const;
  // Its PCOMP program with the end byte, or nothing; known after the first decompress(), of 0 bytes if need be.
  std::string pcomp_program() const;
  // What its HCOMP and its PCOMP program have done so far.
  std::array<MachineWork, 2> work() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace engine
