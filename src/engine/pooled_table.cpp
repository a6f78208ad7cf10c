#include "engine/pooled_table.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace engine {
namespace {

using Table = std::unique_ptr<Array<uint32_t>>;

size_t size_of(const Table& table) { return table ? table->size() : 0; }

class IdleTables {
 public:
  // The largest one, or null.
  Table take() {
    const std::lock_guard lock(mutex_);
    return std::move(*std::ranges::max_element(tables_, {}, size_of));
  }

  // Leaves in `table` whichever one there is no room for.
  void give(Table& table) {
    const std::lock_guard lock(mutex_);
    Table& smallest = *std::ranges::min_element(tables_, {}, size_of);
    if (size_of(smallest) < size_of(table)) smallest.swap(table);
  }

 private:
  std::mutex mutex_;
  std::array<Table, 2> tables_;
};

IdleTables& idle_tables() {
  // Never destroyed: a worker may still return a table while another thread ends the process.
  static IdleTables& tables = *new IdleTables;
  return tables;
}

}  // namespace

PooledTable::PooledTable(size_t size) : table_(idle_tables().take()) {
  if (size_of(table_) >= size) {
    std::fill_n(table_->data(), size, 0);
    return;
  }
  table_.reset();
  table_ = std::make_unique<Array<uint32_t>>(size);
  table_->prefer_huge_pages();
}

PooledTable::~PooledTable() { idle_tables().give(table_); }

}  // namespace engine
