#pragma once

#include <cstdint>
#include <string>

// What -method and -fragment come to.
struct BlockLimits {
  // Throws when the method is malformed.
  BlockLimits(std::string typed_method, uint32_t fragment_option);

  bool is_streaming() const { return method.front() == 's'; }

  std::string method;  // with its block size: "1" has become "14"
  uint32_t blocksize;
  uint32_t block_limit;  // a block is full when its content reaches this
  uint32_t max_fragment;
  uint32_t min_fragment;   // only the end of a file makes a shorter one
  uint32_t cut_threshold;  // a rolling hash below this ends a fragment
};
