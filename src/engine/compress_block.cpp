/*
 * Turns a method string into a model configuration and drives a BlockCompressor through one block
 * with a single segment. The method is settled first, with the block's bytes at hand, since
 * expanding a level takes them too. The hash is taken next, before E8E9 may rewrite the input
 * buffer in place. The data then reaches the compressor through an LZBuffer or straight from the
 * rewound input.
 */
#include "engine/compress_block.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "engine/block_compressor.h"
#include "engine/e8e9.h"
#include "engine/lz_buffer.h"
#include "engine/method.h"
#include "engine/method_levels.h"
#include "engine/model_config.h"
#include "engine/sha1.h"

namespace engine {
namespace {

Method choose_method(std::string_view text, std::span<const uint8_t> block) {
  Method method = is_method_level(text) ? parse_method(expand_method_level(text, block)) : parse_method(text);
  if (method.arguments.transform() != Transform::kNone) {
    // A post-processor whose arrays are smaller than the block would restore other bytes.
    method.arguments.values[0] = std::max(method.arguments.block_exponent(), block_exponent_for(block.size()));
  }
  // Comes after the exponent was raised, so that the limits apply to the values that will be used.
  check_arguments(method.arguments);
  return method;
}

std::string segment_comment(size_t size, std::string_view comment) {
  return comment.empty() ? std::to_string(size) : std::to_string(size) + " " + std::string(comment);
}

void compress_all(BlockCompressor& compressor, Reader& in) {
  compressor.set_input(&in);
  compressor.compress_input();
  // Detaches the reader, because an LZBuffer is gone by the time the segment is ended.
  compressor.set_input(nullptr);
}

}  // namespace

void compress_block(StringBuffer& in, Writer& out, std::string_view method, std::string_view filename,
                    std::string_view comment, bool dosha1) {
  const std::span<uint8_t> block(in.bytes(), in.size());
  const Method chosen = choose_method(method, block);
  const auto sha1 = dosha1 ? std::optional(SHA1::of(in.view())) : std::nullopt;

  BlockCompressor compressor;
  compressor.set_output(&out);
  compressor.write_locator_tag();
  compressor.begin_block_from_config(make_config(chosen), chosen.arguments.values);
  compressor.begin_segment(filename, segment_comment(block.size(), comment));
  if (chosen.arguments.transform() != Transform::kNone) {
    LZBuffer transformed(block, chosen.arguments);
    compress_all(compressor, transformed);
  } else {
    if (chosen.arguments.uses_e8e9()) e8e9_forward(block);
    in.rewind();
    compress_all(compressor, in);
  }
  compressor.end_segment(sha1);
  compressor.end_block();
}

void check_method(std::string_view method) {
  if (is_method_level(method)) {
    // A level is only expanded, parsed and checked here, against an empty block; no compressor is
    // set up for it.
    choose_method(method, {});
    return;
  }
  // Only a trial meets every limit of the compiler and the predictor.
  StringBuffer nothing;
  StringBuffer discarded;
  compress_block(nothing, discarded, method);
}

}  // namespace engine
