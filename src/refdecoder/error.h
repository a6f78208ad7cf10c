#pragma once

#include <stdexcept>

// The reference decoder reads the archive format a second time, to catch the engine's mistakes. It therefore
// shares no line and no table with the engine, and is kept plain: no generated code, no special instructions.
namespace refdecoder {

// Input that breaks the format. The object that threw it must not be used again.
class RefError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void ref_fail(const char* message) { throw RefError(message); }

}  // namespace refdecoder
