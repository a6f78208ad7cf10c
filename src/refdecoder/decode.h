#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "refdecoder/error.h"

namespace refdecoder {

struct DecodedSegment {
  std::string name;
  std::string comment;
  std::string data;
};

// Every segment of every block of an unencrypted stream in memory, with stored checksums compared. This is the way in
// for tests that hold the engine against this decoder. Throws RefError; never prints.
std::vector<DecodedSegment> decode_segments(std::string_view stream);

}  // namespace refdecoder
