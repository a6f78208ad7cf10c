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

// No block decodes to more bytes.
constexpr uint64_t kMaxBlockSize = (uint64_t{1} << 32) - 1;

// Where a segment's data goes: to a writer and to a digest, each of which may be missing. They have seen all of it
// only after flush().
//
// A damaged block may put out bytes for ever, and a program earns work by each, so the output holds the block to the
// size it may decode to: the byte beyond that fails with "output overflow" at once, and earns nothing.
class SegmentOutput {
 public:
  void put(uint8_t byte) {
    if (room_ == 0) overflow();
    --room_;
    pending_[pending_size_++] = byte;
    if (pending_size_ == pending_.size()) flush();
  }
  void write(Bytes bytes);
  void flush();

  // At most this many bytes more may come.
  void set_room(uint64_t bytes) { room_ = bytes; }
  uint64_t room() const { return room_; }

  RefWriter* writer = nullptr;
  RefSHA1* sha1 = nullptr;

 private:
  [[noreturn]] static void overflow();
  void deliver(Bytes bytes) const;

  std::array<uint8_t, 16 * 1024> pending_;
  size_t pending_size_ = 0;
  uint64_t room_ = kMaxBlockSize;
};

}  // namespace refdecoder
