#pragma once

// The fasttxt file describes one archive file in two lines:
//
//   $kelvarium fasttxt|1|DATE|NAME
//   CRC-32 QUICK PREVIOUS-CRC-32 [SIZE] (PREVIOUS-SIZE)
//
// "Previous" is the file before the last add, which is still its beginning; "0" stands for an unknown hash.

#include <cstdint>
#include <optional>
#include <string>

namespace add {

struct FasttxtRecord {
  std::string crc32;
  std::string quick;
  std::string previous_crc32;
  int64_t size = 0;
  int64_t previous_size = 0;  // never read back
};

// Both print the reason of a failure.
std::optional<FasttxtRecord> read_fasttxt(const std::string& name);
[[nodiscard]] bool write_fasttxt(const std::string& name, const std::string& described, const FasttxtRecord& record);

}  // namespace add
