#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "refdecoder/bytes.h"
#include "refdecoder/digests.h"

namespace refdecoder {

class RefWriter {
 public:
  virtual ~RefWriter() = default;
  virtual void write(Bytes bytes) = 0;
};

// Collects bytes in memory. More than the limit fails with "output overflow".
class RefBuf : public RefWriter {
 public:
  explicit RefBuf(uint64_t limit = UINT64_MAX) : limit_(limit) {}

  void write(Bytes bytes) override;

  std::string contents;

 private:
  uint64_t limit_;
};

// Where a segment's data goes: to a writer and to a digest, each of which may be missing. They have seen all of it
// only after flush().
class SegmentOutput {
 public:
  void put(uint8_t byte) {
    pending_[pending_size_++] = byte;
    if (pending_size_ == pending_.size()) flush();
  }
  void write(Bytes bytes);
  void flush();

  RefWriter* writer = nullptr;
  RefSHA1* sha1 = nullptr;

 private:
  void deliver(Bytes bytes) const;

  std::array<uint8_t, 16 * 1024> pending_;
  size_t pending_size_ = 0;
};

}  // namespace refdecoder
