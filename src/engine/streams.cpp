/*
 * Implements the bulk operations on byte streams: defaults that loop over get and put, the
 * growable StringBuffer, the bounded StringWriter and a copy loop between a reader and a writer. A
 * StringBuffer keeps its read position at or below its write position, and both at or below its
 * capacity.
 */
#include "engine/streams.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/error.h"

namespace engine {

size_t Reader::read(char* bytes, size_t count) {
  size_t done = 0;
  // The count is tested before get, so no byte is taken from the source and then lost.
  for (int byte; done < count && (byte = get()) >= 0;) bytes[done++] = static_cast<char>(byte);
  return done;
}

void Writer::write(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) put(static_cast<uint8_t>(bytes[i]));
}

size_t StringBuffer::read(char* bytes, size_t count) {
  count = std::min(count, remaining());
  if (bytes != nullptr && count > 0) std::memcpy(bytes, buffer_.get() + read_pos_, count);
  read_pos_ += count;
  return count;
}

void StringBuffer::write(const char* bytes, size_t count) {
  if (count == 0) return;
  make_room(count);
  if (bytes != nullptr) std::memcpy(buffer_.get() + write_pos_, bytes, count);
  write_pos_ += count;
}

void StringBuffer::grow(size_t count) {
  const size_t needed = write_pos_ + count;
  // The first test catches a sum that wrapped around.
  if (needed < write_pos_ || needed > max_size_) throw_engine_error("StringBuffer overflow");
  if (needed > SIZE_MAX / 4) throw_engine_error("Out of memory");

  // Capacity ends above the need: with a step of 128, 300 bytes in an empty buffer take it from 0
  // to 128 to 384.
  size_t capacity = capacity_;
  while (capacity <= needed) capacity = 2 * capacity + step_;
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer_.get(), capacity));
  // A failed realloc leaves the old block valid and still owned by buffer_, so the contents
  // survive the throw.
  if (grown == nullptr) throw_engine_error("Out of memory");
  static_cast<void>(buffer_.release());  // realloc has taken it over
  buffer_.reset(grown);
  capacity_ = capacity;
}

void StringBuffer::truncate(size_t size) {
  write_pos_ = size;
  read_pos_ = std::min(read_pos_, size);
}

// Moves are built on this, so a new member must be swapped here too.
void StringBuffer::swap(StringBuffer& other) noexcept {
  std::swap(buffer_, other.buffer_);
  std::swap(capacity_, other.capacity_);
  std::swap(write_pos_, other.write_pos_);
  std::swap(read_pos_, other.read_pos_);
  std::swap(max_size_, other.max_size_);
  std::swap(step_, other.step_);
}

void StringWriter::put(int byte) {
  constexpr size_t kMaxLength = 65535;
  if (text.size() >= kMaxLength) throw_engine_error("string too long");
  text.push_back(static_cast<char>(byte));
}

int64_t stream_copy(Reader& in, Writer& out, int64_t count) {
  std::array<char, 1 << 16> buffer;
  int64_t copied = 0;
  while (copied < count) {
    // A short read does not end the copy; only an empty one does. A count of 100000 takes at least
    // two passes, of up to 65536 and 34464 bytes.
    const size_t got = in.read(buffer.data(), std::min<int64_t>(count - copied, buffer.size()));
    if (got == 0) break;
    out.write(buffer.data(), got);
    copied += static_cast<int64_t>(got);
  }
  return copied;
}

}  // namespace engine
