#pragma once

#include <cstddef>
#include <memory>
#include <string>

// The one shape behind which every algorithm runs, whichever library it comes from.
class DigestState {
 public:
  virtual ~DigestState() = default;

  virtual void update(const void* bytes, size_t count) = 0;
  // Ends the stream; the state is of no use afterwards.
  virtual std::string finish() = 0;
};

// A fresh state for a type number; null for a type that is no function of a stream.
std::unique_ptr<DigestState> make_digest_state(int number);
