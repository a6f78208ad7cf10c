/*
 * Looks up digests by linear probing, after first entering the fragments added since the last
 * call.
 */
#include "add/ht_index.h"

#include <bit>

#include "engine/byte_order.h"

namespace add {

uint32_t HTIndex::find(const engine::SHA1::Digest& sha1) {
  enter_new_fragments();
  return slot_for(sha1);
}

void HTIndex::enter_new_fragments() {
  // This also holds for the empty table of the first call. With 3000 fragments the table gets 8192
  // slots, and all ids are entered again.
  if (ht_.size() >= slots_.size() / 4 * 3) {
    slots_.assign(std::bit_ceil(2 * ht_.size() + 1024), 0);
    next_id_ = 1;
  }
  for (; next_id_ < ht_.size(); ++next_id_) {
    const HT& fragment = ht_[next_id_];
    if (fragment.usize < 0 || fragment.sha1 == engine::SHA1::Digest{}) continue;
    uint32_t& slot = slot_for(fragment.sha1);
    // A taken slot is kept, so the lowest id wins.
    if (slot == 0) slot = static_cast<uint32_t>(next_id_);
  }
}

uint32_t& HTIndex::slot_for(const engine::SHA1::Digest& sha1) {
  for (size_t position = engine::load_little_endian<uint64_t>(sha1.data());; ++position) {
    // The mask needs a power of two, which bit_ceil provides.
    uint32_t& slot = slots_[position & (slots_.size() - 1)];
    if (slot == 0 || ht_[slot].sha1 == sha1) return slot;
  }
}

}  // namespace add
