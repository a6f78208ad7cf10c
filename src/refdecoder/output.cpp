/*
 * Counts bytes against the room left before passing them on, so data that would exceed it reaches
 * neither the writer nor the digest.
 */
#include "refdecoder/output.h"

#include <utility>

#include "refdecoder/error.h"

namespace refdecoder {

void RefBuf::write(Bytes bytes) {
  if (bytes.size() > limit_ - contents.size()) ref_fail("output overflow");
  contents += text_of(bytes);
}

void SegmentOutput::write(Bytes bytes) {
  if (bytes.size() > room_) overflow();
  room_ -= bytes.size();
  // Bytes from put() may still be pending and came first, so they must go out first.
  flush();
  deliver(bytes);
}

void SegmentOutput::overflow() { ref_fail("output overflow"); }

void SegmentOutput::flush() { deliver(Bytes(pending_).first(std::exchange(pending_size_, 0))); }

void SegmentOutput::deliver(Bytes bytes) const {
  if (writer) writer->write(bytes);
  if (sha1) sha1->write(bytes);
}

}  // namespace refdecoder
