/*
 * Reads the framing of a compressed stream and drives the decoding of its blocks. A caller finds a
 * block, then for each segment reads the name, the comment, the data and the end, in that order,
 * until read_segment_name reports the end of the block. All methods consume the same input, so
 * leaving one out would make the next misread its bytes.
 */
#include "refdecoder/block_decompressor.h"

#include <array>
#include <cstdint>

#include "refdecoder/error.h"

namespace refdecoder {
namespace {

constexpr int kSegmentStart = 1;
constexpr int kChecksumFollows = 253;
constexpr int kNoChecksum = 254;
constexpr int kBlockEnd = 255;

constexpr uint64_t kTagSize = 13;
constexpr uint64_t kMagicSize = 3;

// The format recognises the tag and "zPQ" by four rolling hashes. Their multipliers are multiples of 4, so a byte has
// left them 16 bytes later. They start as if a tag had just gone by, which is what makes the tag optional.
using RollingHashes = std::array<uint32_t, 4>;
constexpr RollingHashes kMultipliers = {12, 20, 28, 44};
constexpr RollingHashes kAfterTag = {0x3D49B113, 0x29EB7F93, 0x2614BE13, 0x3828EB13};
constexpr RollingHashes kAfterMagic = {0xB16B88F1, 0xFF5376F1, 0x72AC5BF1, 0x2F909AF1};

}  // namespace

bool RefBlockDecompressor::find_start_sequence() {
  RollingHashes hashes = kAfterTag;
  for (int byte = input_.get(); byte != kEnd; byte = input_.get()) {
    // The arithmetic wraps at 32 bits, which is what pushes old bytes out of the hashes.
    for (size_t i = 0; i < hashes.size(); ++i) hashes[i] = hashes[i] * kMultipliers[i] + byte;
    if (hashes == kAfterMagic) return true;
  }
  return false;
}

bool RefBlockDecompressor::find_block() {
  // The post-processor was built on the decoder, so it goes first.
  post_processor_.reset();
  decoder_.reset();
  output_.set_room(kMaxBlockSize);

  const uint64_t start = input_.count();
  const bool found = find_start_sequence();
  const uint64_t searched = input_.count() - start;
  // A start sequence takes 3 bytes alone or 16 with its tag; any other count, such as 20, means
  // that other bytes came before it. Without a block, anything read at all was skipped.
  skipped_bytes_ = found ? searched != kMagicSize && searched != kTagSize + kMagicSize : searched > 0;
  if (!found) return false;

  const int level = input_.get();
  if (level != 1 && level != 2) ref_fail("unsupported ZPAQ level");
  if (input_.get() != 1) ref_fail("unsupported RefZPAQL type");
  header_ = read_header(input_);
  if (level == 1 && header_.components.empty()) ref_fail("ZPAQ level 1 requires at least 1 component");
  return true;
}

bool RefBlockDecompressor::read_segment_name(RefWriter& name) {
  const int marker = input_.get();
  if (marker == kBlockEnd) return false;
  if (marker != kSegmentStart) ref_fail("missing segment or end of block");
  copy_text(name);
  return true;
}

void RefBlockDecompressor::read_segment_comment(RefWriter& comment) {
  copy_text(comment);
  // The end of the input fails here too, as it is not a zero byte.
  if (input_.get() != 0) ref_fail("missing reserved byte");
}

void RefBlockDecompressor::copy_text(RefWriter& text) {
  while (true) {
    // An empty result means the end of input, which is an error before the closing zero.
    const Bytes byte = input_.take(1);
    if (byte.empty()) ref_fail("unexpected EOF");
    if (byte[0] == 0) return;
    text.write(byte);
  }
}

void RefBlockDecompressor::decompress_segment() {
  // Built at the first segment and kept for the others of the block, so their state carries over
  // until find_block resets it.
  if (!decoder_) {
    decoder_.emplace(header_, input_);
    post_processor_.emplace(*decoder_, header_.pcomp_memory, output_);
  }
  for (int byte = decoder_->decode_byte(); byte != kEnd; byte = decoder_->decode_byte()) {
    post_processor_->write_byte(static_cast<uint8_t>(byte));
    // Decoding one byte may leave more stored bytes at hand; they follow that byte in the output,
    // so it must be written first.
    post_processor_->write(decoder_->take_stored_bytes());
  }
  post_processor_->end_segment();
}

RefBlockDecompressor::BlockWork RefBlockDecompressor::work() const {
  // Before the first segment is decompressed there is nothing to ask, and the counts are the
  // defaults.
  if (!decoder_) return {};
  return {decoder_->context_program_work(), post_processor_->work()};
}

std::optional<RefSHA1::Digest> RefBlockDecompressor::read_segment_end() {
  const int marker = input_.get();
  if (marker == kNoChecksum) return std::nullopt;
  if (marker != kChecksumFollows) ref_fail("missing end of segment marker");
  RefSHA1::Digest stored;
  for (uint8_t& byte : stored) byte = static_cast<uint8_t>(input_.get());
  return stored;
}

}  // namespace refdecoder
