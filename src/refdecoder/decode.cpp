/*
 * Decodes a whole stream in memory into a list of segments. Blocks are the outer loop and segments
 * the inner one, and each segment is read in the order name, comment, data, end. A stored checksum
 * is compared with a hash made afresh for each segment.
 */
#include "refdecoder/decode.h"

#include <utility>

#include "refdecoder/block_decompressor.h"

namespace refdecoder {

std::vector<DecodedSegment> decode_segments(std::string_view stream) {
  RefReader input(bytes_of(stream));
  RefBlockDecompressor blocks(input);
  std::vector<DecodedSegment> segments;
  while (blocks.find_block()) {
    for (RefBuf name; blocks.read_segment_name(name); name.contents.clear()) {
      RefBuf comment;
      RefBuf data;
      RefSHA1 sha1;
      blocks.read_segment_comment(comment);
      blocks.set_output(&data);
      blocks.set_sha1(&sha1);
      blocks.decompress_segment();
      if (const auto stored = blocks.read_segment_end(); stored && stored != sha1.result())
        ref_fail("RefSHA1 mismatch");
      // The name is copied because the loop still owns and clears its buffer.
      segments.push_back({name.contents, std::move(comment.contents), std::move(data.contents)});
    }
  }
  return segments;
}

}  // namespace refdecoder
