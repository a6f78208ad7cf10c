#pragma once

#include <cstdint>
#include <optional>

#include "refdecoder/block_header.h"
#include "refdecoder/decoder.h"
#include "refdecoder/digests.h"
#include "refdecoder/output.h"
#include "refdecoder/post_processor.h"
#include "refdecoder/reader.h"

namespace refdecoder {

// Reads a stream of blocks:
//
//   block    13-byte locator tag, "zPQ", level (1 or 2), 1, header, segments, 255
//   segment  1, name, 0, comment, 0, 0, data, then 253 and the data's SHA-1, or 254
//
// The tag may be left out where a block starts the stream or directly follows another. The caller keeps the order:
//
//   while (find_block())
//     while (read_segment_name(...)) { read_segment_comment(...); decompress_segment(); read_segment_end(); }
//
// Every failure is a RefError.
class RefBlockDecompressor {
 public:
  // The input must outlive the decompressor.
  explicit RefBlockDecompressor(RefReader& input) : input_(input) {}
  RefBlockDecompressor(const RefBlockDecompressor&) = delete;
  RefBlockDecompressor& operator=(const RefBlockDecompressor&) = delete;

  // Moves to the next block and reads its header; false at the end of the input.
  bool find_block();
  // Whether the last find_block() passed over bytes that belong to no block.
  bool skipped_bytes() const { return skipped_bytes_; }
  const BlockHeader& header() const { return header_; }

  // False at the end of the block.
  bool read_segment_name(RefWriter& name);
  void read_segment_comment(RefWriter& comment);

  // Where decompress_segment() sends the data; null for nowhere.
  void set_output(RefWriter* writer) { output_.writer = writer; }
  void set_sha1(RefSHA1* sha1) { output_.sha1 = sha1; }
  // Where the caller knows what the next segment decodes to, as a journal segment's comment tells: counted from the
  // block's start, the block may then put out what its segments before this one put out and this many bytes more, so
  // that each segment of a block has its own size. One more byte fails with "output overflow". Without a known size,
  // a block never decodes to more than kMaxBlockSize. Given before the block's first segment, the size also bounds the
  // work that its post-processor may do before it puts out anything.
  void limit_segment_output(uint64_t bytes) { output_.set_room(bytes); }
  void decompress_segment();

  // The checksum stored with the segment, if there is one. It is not compared here.
  std::optional<RefSHA1::Digest> read_segment_end();

  // What the programs of the current block have done so far, which shows how close they come to their limits.
  struct BlockWork {
    ProgramWork context;          // HCOMP
    ProgramWork post_processing;  // PCOMP
  };
  BlockWork work() const;

 private:
  bool find_start_sequence();
  void copy_text(RefWriter& text);

  RefReader& input_;
  SegmentOutput output_;
  bool skipped_bytes_ = false;
  BlockHeader header_;
  // Built at a block's first segment; what they learn carries over to its later ones.
  std::optional<RefDecoder> decoder_;
  std::optional<RefPostProcessor> post_processor_;
};

}  // namespace refdecoder
