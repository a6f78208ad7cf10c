#include "foundation/pseudorandom.h"

#include <cstring>
#include <utility>

namespace {

class Xorshift128Plus {
 public:
  explicit Xorshift128Plus(uint64_t seed) : older_(324 + seed), newer_(4444 + seed) {}

  uint64_t next() {
    const uint64_t mixed = older_ ^ (older_ << 23);
    older_ = std::exchange(newer_, mixed ^ (mixed >> 18) ^ newer_ ^ (newer_ >> 5));
    return older_ + newer_;
  }

 private:
  uint64_t older_;
  uint64_t newer_;
};

}  // namespace

void fill_pseudorandom(std::span<uint32_t> words, uint64_t seed) {
  Xorshift128Plus generator(seed);
  for (; words.size() > 2; words = words.subspan(2)) {
    const uint64_t pair = generator.next();
    std::memcpy(words.data(), &pair, sizeof pair);
  }
  if (!words.empty()) words.front() = static_cast<uint32_t>(generator.next());
}
