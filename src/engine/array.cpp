#include "engine/array.h"

#include <sys/mman.h>

namespace engine {

void advise_huge_pages(void* bytes, size_t count) {
  constexpr size_t kHugePageSize = 2 << 20;
  if (std::align(kHugePageSize, kHugePageSize, bytes, count) == nullptr) return;
  madvise(bytes, count / kHugePageSize * kHugePageSize, MADV_HUGEPAGE);  // only advice, so failure changes nothing
}

}  // namespace engine
