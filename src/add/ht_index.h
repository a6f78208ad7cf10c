#pragma once

#include <cstdint>
#include <vector>

#include "archive/index.h"
#include "engine/sha1.h"

namespace add {

// Finds fragments by their SHA-1: an open-addressed table of ids, at most three quarters full.
class HTIndex {
 public:
  // The fragment table may grow meanwhile, and must outlive the index.
  explicit HTIndex(const std::vector<HT>& ht) : ht_(ht) {}

  // The lowest id with that digest, or 0.
  uint32_t find(const engine::SHA1::Digest& sha1);

 private:
  void enter_new_fragments();
  // The slot that holds the digest, or else the free one where it belongs.
  uint32_t& slot_for(const engine::SHA1::Digest& sha1);

  const std::vector<HT>& ht_;
  std::vector<uint32_t> slots_;
  size_t next_id_ = 1;
};

}  // namespace add
