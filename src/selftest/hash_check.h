#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/sha1.h"
#include "engine/sha256.h"
#include "hash/hasher.h"

namespace selftest {

struct CheckedDigest {
  const char* name;
  std::string_view expected;  // for the full stream at its standard length
  std::string computed;
};

// Feeds one stream to sixteen hashers. Some algorithms run twice, along different paths.
class HashCheck {
 public:
  HashCheck();

  void update(std::string_view bytes);
  // Ends the stream. In the order of the names.
  std::vector<CheckedDigest> finish();

 private:
  std::vector<tamlo_do_hash> hashers_;  // of the checks that take whole buffers, in order
  engine::SHA1 sha1_by_byte_;
  engine::SHA256 sha256_by_byte_;
};

}  // namespace selftest
