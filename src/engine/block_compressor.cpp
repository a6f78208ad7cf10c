/*
 * Writes a block's framing bytes straight to the Writer and sends the segment data through the
 * Encoder, which puts its output into the same Writer. The model is set up lazily: the first
 * compress_input or end_segment of a block initializes it and encodes the selector, and later
 * segments go on with the model as it is. The output must be set before anything is written, and
 * the input before compress_input.
 */
#include "engine/block_compressor.h"

#include <algorithm>
#include <array>

#include "engine/block_format.h"
#include "engine/config_compiler.h"
#include "engine/encoder.h"
#include "engine/error.h"

namespace engine {

using namespace block_format;

struct BlockCompressor::Parts {
  Writer* out = nullptr;
  Reader* input = nullptr;
  CompiledConfig config;
  Encoder encoder;
  bool data_begun = false;

  void write(std::string_view bytes) const {
    // char may be signed, so without the cast a byte such as 0xA0 would reach put as a negative
    // number.
    for (const char byte : bytes) out->put(static_cast<uint8_t>(byte));
  }

  void write_terminated(std::string_view text) const {
    write(text.substr(0, text.find('\0')));
    out->put(0);
  }

  // The block's first data is the selector, with the program if there is one.
  void begin_data_once() {
    if (data_begun) return;
    encoder.init_model(config.model);
    write_postprocessor();
    data_begun = true;
  }

  void write_postprocessor() {
    const size_t length = config.pcomp.size();
    if (length == 0) return encoder.encode(std::array<uint8_t, 1>{kSelectPassThrough});
    // The length goes low byte first: a program of 300 bytes is announced by 44 and 1.
    encoder.encode(
        std::array<uint8_t, 3>{kSelectProgram, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
    encoder.encode(config.pcomp);
  }
};

// Runs the members' constructors and initializers, but skips the zeroing of the whole object that
// make_unique would do first.
BlockCompressor::BlockCompressor() : parts_(std::make_unique_for_overwrite<Parts>()) {}
BlockCompressor::~BlockCompressor() = default;

void BlockCompressor::set_output(Writer* out) {
  parts_->out = out;
  parts_->encoder.set_output(out);
}

void BlockCompressor::set_input(Reader* in) { parts_->input = in; }

void BlockCompressor::write_locator_tag() { parts_->write(kLocatorTag); }

void BlockCompressor::begin_block_from_config(std::string_view config, std::span<const int> arguments,
                                              Writer* pcomp_command) {
  // Compiled before anything is put out, so an error in the config leaves the output as it was
  // before this call.
  parts_->config = compile_config(config, arguments);
  parts_->data_begun = false;
  const CompiledConfig& compiled = parts_->config;
  if (pcomp_command != nullptr) pcomp_command->write(compiled.pcomp_command.data(), compiled.pcomp_command.size());

  parts_->write(kBlockMarker);
  parts_->out->put(compiled.model.is_modeled() ? kLevelModeled : kLevelStored);
  parts_->out->put(kTypeZpaql);
  write_header(compiled.model, *parts_->out);
}

void BlockCompressor::begin_segment(std::string_view name, std::string_view comment) {
  parts_->out->put(kSegmentStart);
  parts_->write_terminated(name);
  parts_->write_terminated(comment);
  parts_->out->put(0);  // reserved
}

bool BlockCompressor::compress_input(int64_t count) {
  parts_->begin_data_once();
  std::array<uint8_t, 16384> piece;
  // A negative count becomes a limit that no real input reaches; a count of 0 reads nothing and
  // returns true.
  for (uint64_t left = count < 0 ? UINT64_MAX : count; left > 0;) {
    const size_t wanted = std::min(left, piece.size());
    const size_t got = parts_->input->read(reinterpret_cast<char*>(piece.data()), wanted);
    // Checked before `got` is used, since a larger value would make the encoder read beyond
    // `piece`.
    if (got > wanted) throw_engine_error("invalid read size");
    if (got == 0) return false;
    parts_->encoder.encode({piece.data(), got});
    left -= got;
  }
  return true;
}

void BlockCompressor::end_segment(const std::optional<SHA1::Digest>& sha1) {
  // A segment without data still needs the selector if it is the block's first.
  parts_->begin_data_once();
  parts_->encoder.end_data();
  parts_->out->put(sha1 ? kSegmentEndWithSha1 : kSegmentEndPlain);
  if (sha1) parts_->write({reinterpret_cast<const char*>(sha1->data()), sha1->size()});
}

void BlockCompressor::end_block() { parts_->out->put(kBlockEnd); }

}  // namespace engine
