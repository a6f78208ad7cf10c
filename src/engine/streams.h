#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// A byte source. Like every engine object it serves one thread at a time, and fails by throwing.
class Reader {
 public:
  virtual ~Reader() = default;
  // The next byte, or -1 at the end.
  virtual int get() = 0;
  // Returns the number of bytes read, which is below `count` only at the end.
  virtual size_t read(char* bytes, size_t count);
};

// A byte sink.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes the low 8 bits.
  virtual void put(int byte) = 0;
  virtual void write(const char* bytes, size_t count);
};

// A growable buffer that is written at its end and read from its start. Growth never zeroes memory, and the
// allocation is kept until destruction, so a buffer is cheap to reuse.
class StringBuffer final : public Reader, public Writer {
 public:
  // `step` is the size of the first allocation, which the first write makes.
  explicit StringBuffer(size_t step = 0) : step_(step > kMinimumStep ? step : kMinimumStep) {}
  StringBuffer(StringBuffer&& other) noexcept { swap(other); }
  StringBuffer& operator=(StringBuffer&& other) noexcept {
    swap(other);
    return *this;
  }

  int get() override { return read_pos_ < write_pos_ ? buffer_.get()[read_pos_++] : -1; }
  // A null `bytes` skips.
  size_t read(char* bytes, size_t count) override;

  void put(int byte) override {
    make_room(1);
    buffer_.get()[write_pos_++] = static_cast<uint8_t>(byte);
  }
  // A null `bytes` appends `count` unset bytes, to be filled through bytes().
  void write(const char* bytes, size_t count) override;
  void write(std::string_view text) { write(text.data(), text.size()); }

  // Makes sure that `count` more bytes fit. Throws "StringBuffer overflow" beyond the limit.
  void make_room(size_t count) {
    if (count > capacity_ - write_pos_ || write_pos_ + count > max_size_) grow(count);
  }
  void set_limit(size_t max_size) { max_size_ = max_size; }
  // Keeps the first `size` bytes; `size` must not exceed size().
  void truncate(size_t size);
  void rewind() { read_pos_ = 0; }
  void swap(StringBuffer& other) noexcept;

  size_t size() const { return write_pos_; }
  size_t remaining() const { return write_pos_ - read_pos_; }
  uint8_t* bytes() { return buffer_.get(); }
  const uint8_t* bytes() const { return buffer_.get(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(buffer_.get()), write_pos_}; }

 private:
  static constexpr size_t kMinimumStep = 128;
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };

  void grow(size_t count);

  std::unique_ptr<uint8_t, Free> buffer_;
  size_t capacity_ = 0;
  size_t write_pos_ = 0;
  size_t read_pos_ = 0;
  size_t max_size_ = SIZE_MAX;
  size_t step_ = kMinimumStep;
};

// Collects a segment's name or comment. Throws "string too long" beyond 65535 bytes.
class StringWriter final : public Writer {
 public:
  void put(int byte) override;

  std::string text;
};

// Copies at most `count` bytes and returns how many there were.
int64_t stream_copy(Reader& in, Writer& out, int64_t count);

}  // namespace engine
