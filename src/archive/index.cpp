#include "archive/index.h"

int64_t estimate_dt_ram(const DTMap& table) {
  constexpr size_t kBytesPerRecord = 396;
  size_t bytes = 0;
  for (const auto& [name, record] : table) {
    bytes += kBytesPerRecord + record.hexhash.size() + record.extension.size() + record.ptr.size() * sizeof(uint32_t);
  }
  return static_cast<int64_t>(bytes);
}
