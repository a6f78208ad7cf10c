/*
 * Finds blocks in a byte stream and passes their data from the Decoder through the PostProcessor
 * to the Sinks, which feed the Writer and the SHA1. Two states in Parts guard the order of calls:
 * one tells where in a segment the reader stands, the other whether the block's data can still be
 * decoded. find_block resets both, together with the post-processor and the output limits. Model
 * setup waits for the first decompress, so a block that is merely listed or skipped never pays for
 * it.
 */
#include "engine/block_decompressor.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/block_format.h"
#include "engine/decoder.h"
#include "engine/error.h"
#include "engine/model_header.h"
#include "engine/post_processor.h"

namespace engine {

using namespace block_format;

namespace {

// Four rolling hashes of the last 16 bytes: the multipliers are multiples of 4, so older bytes have been shifted out.
class RecentBytes {
 public:
  constexpr RecentBytes& add(uint8_t byte) {
    hashes_ = {hashes_[0] * 12 + byte, hashes_[1] * 20 + byte, hashes_[2] * 28 + byte, hashes_[3] * 44 + byte};
    return *this;
  }
  constexpr RecentBytes& add(std::string_view bytes) {
    for (const char byte : bytes) add(static_cast<uint8_t>(byte));
    return *this;
  }
  constexpr bool operator==(const RecentBytes& other) const {
    // The first hash alone rules out nearly every position, so the search seldom compares all
    // four.
    return hashes_[0] == other.hashes_[0] && hashes_ == other.hashes_;
  }

 private:
  std::array<uint32_t, 4> hashes_{};
};

// The search starts as if a tag had just passed, so a block that comes at once needs none.
bool skip_past_block_marker(Decoder& in) {
  // The tag's 13 bytes and the marker's 3 are exactly the 16 that the hashes still depend on, so
  // whatever came before them cannot spoil a match.
  constexpr RecentBytes kAfterMarker = RecentBytes().add(kLocatorTag).add(kBlockMarker);
  RecentBytes recent = RecentBytes().add(kLocatorTag);
  while (recent != kAfterMarker) {
    const int byte = in.get();
    if (byte < 0) return false;
    recent.add(static_cast<uint8_t>(byte));
  }
  return true;
}

void read_terminated(Decoder& in, Writer* text) {
  // A negative result at the end of the input is not zero either, so it enters the loop and is
  // caught there. Without a `text` the bytes are still consumed.
  for (int byte = in.get(); byte != 0; byte = in.get()) {
    if (byte < 0) throw_engine_error("unexpected EOF");
    if (text != nullptr) text->put(byte);
  }
}

struct Sinks final : Writer {
  void put(int byte) override {
    const char one = static_cast<char>(byte);
    write(&one, 1);
  }
  void write(const char* bytes, size_t count) override {
    if (out_writer != nullptr) out_writer->write(bytes, count);
    if (out_sha1 != nullptr) out_sha1->write(bytes, count);
  }

  Writer* out_writer = nullptr;
  SHA1* out_sha1 = nullptr;
};

// kInData begins with the segment's comment and lasts until its data has been decoded to the end
// or skipped.
enum class SegmentState { kOutsideData, kInData, kExpectSegmentEnd };
// This one spans the whole block. kSkipped is final until the next find_block, because the model
// has missed data that it should have learned from.
enum class DecodeState { kFirstSegment, kNextSegment, kSkipped };

}  // namespace

struct BlockDecompressor::Parts {
  ModelHeader model;
  Decoder decoder;
  Sinks sinks;
  // Members are initialized in the order of their declaration, so `sinks` has to stand above this
  // one.
  PostProcessor postprocessor{sinks};
  SegmentState state = SegmentState::kOutsideData;
  DecodeState decode_state = DecodeState::kFirstSegment;
  uint64_t decoded = 0;  // since the block's start, before post-processing
  uint64_t decoded_limit = 0;

  // A program may put out nothing, so the output limit alone would not bound the bytes that the model decodes.
  Decoder::Piece decode(size_t max_length) {
    // Asks for up to one byte more than is allowed, so that excess shows: with a limit of 100 and
    // 100 bytes decoded it requests one, and if that byte comes, 101 exceeds the limit and throws.
    const Decoder::Piece piece = decoder.decode(std::min<uint64_t>(max_length, decoded_limit - decoded + 1));
    decoded += piece.bytes.size();
    if (decoded > decoded_limit) throw_engine_error("output overflow");
    return piece;
  }

  void begin_decoding() {
    decoder.init_model(model);
    // The selector and the program are fetched byte by byte, so nothing behind them is consumed
    // and the count given to decompress covers only real data. A piece that is not the last must
    // hold a byte, or front() would have nothing to return.
    while (!postprocessor.is_ready()) {
      const Decoder::Piece piece = decode(1);
      piece.is_last ? postprocessor.end_segment() : postprocessor.load_byte(piece.bytes.front());
    }
    decode_state = DecodeState::kNextSegment;
  }

  int read_end_marker() {
    // Leaves the segment whatever happens next. Outside a segment the result is -1, which matches
    // neither end marker and so becomes an error in read_segment_end. After complete decoding the
    // marker is simply the next byte; otherwise the remaining data is skipped, even if part of it
    // was decoded.
    const SegmentState previous = std::exchange(state, SegmentState::kOutsideData);
    if (previous == SegmentState::kOutsideData) return -1;
    if (previous == SegmentState::kExpectSegmentEnd) return decoder.get();
    decode_state = DecodeState::kSkipped;
    return decoder.skip_segment_data();
  }
};

BlockDecompressor::BlockDecompressor(Reader* in) : parts_(std::make_unique_for_overwrite<Parts>()) { set_input(in); }
BlockDecompressor::~BlockDecompressor() = default;

void BlockDecompressor::set_input(Reader* in) { parts_->decoder.set_input(in); }
void BlockDecompressor::set_output(Writer* out) { parts_->sinks.out_writer = out; }
void BlockDecompressor::set_sha1(SHA1* sha1) { parts_->sinks.out_sha1 = sha1; }

bool BlockDecompressor::find_block(double* memory) {
  Decoder& in = parts_->decoder;
  if (!skip_past_block_marker(in)) return false;
  const int level = in.get();
  if (level != kLevelModeled && level != kLevelStored) throw_engine_error("unsupported ZPAQ level");
  if (in.get() != kTypeZpaql) throw_engine_error("unsupported ZPAQL type");
  // Kept in a local until the checks have passed, so a rejected header does not replace the
  // previous block's model.
  ModelHeader model = read_header(in);
  if (level == kLevelModeled && !model.is_modeled()) throw_engine_error("ZPAQ level 1 requires at least 1 component");
  if (memory != nullptr) *memory = model.estimate_memory();

  in.begin_block(model.is_modeled());
  parts_->postprocessor.reset(model.ph, model.pm);
  parts_->decoded = 0;
  // Replaces an earlier limit, so limit_output has to be called after find_block, for each block.
  parts_->decoded_limit = work_budget::decoded_limit(work_budget::kLargestBlockOutput);
  parts_->model = std::move(model);
  parts_->state = SegmentState::kOutsideData;
  parts_->decode_state = DecodeState::kFirstSegment;
  return true;
}

bool BlockDecompressor::read_segment_name(Writer* name) {
  const int marker = parts_->decoder.get();
  if (marker == kBlockEnd) return false;
  if (marker != kSegmentStart) throw_engine_error("missing segment or end of block");
  read_terminated(parts_->decoder, name);
  return true;
}

void BlockDecompressor::read_segment_comment(Writer* comment) {
  parts_->state = SegmentState::kInData;
  read_terminated(parts_->decoder, comment);
  if (parts_->decoder.get() != 0) throw_engine_error("missing reserved byte");
}

void BlockDecompressor::limit_output(uint64_t bytes) {
  parts_->postprocessor.limit_output(bytes);
  parts_->decoded_limit = work_budget::decoded_limit(bytes);
}

bool BlockDecompressor::decompress(int64_t count) {
  if (parts_->decode_state == DecodeState::kSkipped) throw_engine_error("decompression after skipped segment");
  // Calls after the end of the data return false again without touching the input, which now
  // stands at the end marker.
  if (parts_->state == SegmentState::kExpectSegmentEnd) return false;
  if (parts_->decode_state == DecodeState::kFirstSegment) parts_->begin_decoding();

  for (uint64_t left = count < 0 ? UINT64_MAX : count; left > 0;) {
    const Decoder::Piece piece = parts_->decode(left);
    // Written before is_last is looked at, so bytes that arrive with the last piece are not lost.
    parts_->postprocessor.write(piece.bytes);
    if (piece.is_last) {
      parts_->postprocessor.end_segment();
      parts_->state = SegmentState::kExpectSegmentEnd;
      return false;
    }
    left -= piece.bytes.size();
  }
  // Means that `count` bytes were decoded, not that more will follow; the next call may find the
  // end at once.
  return true;
}

std::optional<SHA1::Digest> BlockDecompressor::read_segment_end() {
  const int marker = parts_->read_end_marker();
  if (marker == kSegmentEndPlain) return std::nullopt;
  if (marker != kSegmentEndWithSha1) throw_engine_error("missing end of segment marker");
  SHA1::Digest sha1;
  for (uint8_t& byte : sha1) byte = static_cast<uint8_t>(parts_->decoder.get());
  return sha1;
}

size_t BlockDecompressor::buffered() const { return parts_->decoder.buffered(); }

std::string BlockDecompressor::model_header() const {
  StringBuffer bytes;
  write_header(parts_->model, bytes);
  return std::string(bytes.view());
}

std::string BlockDecompressor::pcomp_program() const {
  const Program& program = parts_->postprocessor.program();
  return {program.begin(), program.end()};
}

std::array<MachineWork, 2> BlockDecompressor::work() const {
  return {parts_->decoder.context_work(), parts_->postprocessor.work()};
}

}  // namespace engine
