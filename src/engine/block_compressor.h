#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "engine/sha1.h"
#include "engine/streams.h"

namespace engine {

// Writes ZPAQ blocks (the layout is in block_format.h). The calls of one block, in order:
//
//   write_locator_tag, begin_block_from_config, { begin_segment, compress_input..., end_segment }..., end_block
//
// One object may write any number of blocks, on one thread at a time. The Writer and the Reader stay the caller's.
// Every failure is an engine error, after which the output holds an incomplete block.
class BlockCompressor {
 public:
  BlockCompressor();
  ~BlockCompressor();

  void set_output(Writer* out);
  // The source of compress_input; it may be changed between calls.
  void set_input(Reader* in);

  void write_locator_tag();
  // Compiles the model and writes the block's header. `arguments` are the text's $1 to $9 (missing ones are 0);
  // `pcomp_command` receives the text between "pcomp" and ";".
  void begin_block_from_config(std::string_view config, std::span<const int> arguments = {},
                               Writer* pcomp_command = nullptr);
  // Each text is written up to its first zero byte, if it has one.
  void begin_segment(std::string_view name = {}, std::string_view comment = {});
  // Codes `count` bytes of the input, or all of it for -1. Returns false when the input ended first.
  bool compress_input(int64_t count = -1);
  // `sha1` is the digest of the segment's data before any preprocessing.
  void end_segment(const std::optional<SHA1::Digest>& sha1 = std::nullopt);
  void end_block();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace engine
