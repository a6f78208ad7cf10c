/*
 * Serves the transformed block as a byte stream, fetching the encoder's next piece only when the
 * current one is used up, since the new one may overwrite it.
 */
#include "engine/lz_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/bwt.h"
#include "engine/e8e9.h"
#include "engine/lz77.h"

namespace engine {

LZBuffer::LZBuffer(std::span<uint8_t> block, const MethodArguments& arguments) {
  // Encoders read the block itself, so it must have its final bytes before one is made.
  if (arguments.uses_e8e9()) e8e9_forward(block);
  encoder_ = arguments.transform() == Transform::kBwt ? make_bwt_encoder(block) : make_lz77_encoder(block, arguments);
}

int LZBuffer::get() {
  char byte;
  // The cast keeps a byte of 0xFF at 255, distinct from the -1 of the end.
  return read(&byte, 1) == 1 ? static_cast<uint8_t>(byte) : -1;
}

size_t LZBuffer::read(char* bytes, size_t count) {
  size_t done = 0;
  while (done < count && refill()) {
    const size_t taken = std::min(count - done, unread_.size());
    std::memcpy(bytes + done, unread_.data(), taken);
    unread_ = unread_.subspan(taken);
    done += taken;
  }
  return done;
}

bool LZBuffer::refill() {
  if (unread_.empty()) unread_ = encoder_->next_piece();
  return !unread_.empty();
}

}  // namespace engine
