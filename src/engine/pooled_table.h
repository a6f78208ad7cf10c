#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/array.h"

namespace engine {

// A large table of zeros, on loan from a pool that all threads share.
//
// Clearing the table of the block before costs a tenth of what the page faults of a new one do. The pool belongs to the
// process and not to a thread, so that there are never more tables than have been in use at once.
class PooledTable {
 public:
  // Throws "Out of memory".
  explicit PooledTable(size_t size);
  ~PooledTable();

  uint32_t* data() { return table_->data(); }

 private:
  std::unique_ptr<Array<uint32_t>> table_;
};

// Frees the tables that wait for their next block.
void release_idle_tables();

}  // namespace engine
