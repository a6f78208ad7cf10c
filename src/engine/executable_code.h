#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace engine {

// Owns a mapping of machine code, which is never writable and executable at the same time.
class ExecutableCode {
 public:
  ExecutableCode() = default;
  // Maps a copy of position-independent code. Throws the engine error when the system refuses.
  explicit ExecutableCode(std::span<const uint8_t> code);

  explicit operator bool() const { return mapping_ != nullptr; }

  template <typename Function>
  Function* entry(size_t offset = 0) const {
    return reinterpret_cast<Function*>(mapping_.get() + offset);
  }

 private:
  struct Unmap {
    size_t size;
    void operator()(uint8_t* mapping) const;
  };
  using Mapping = std::unique_ptr<uint8_t, Unmap>;

  static Mapping allocx(size_t size);

  Mapping mapping_{nullptr, Unmap{0}};
};

}  // namespace engine
