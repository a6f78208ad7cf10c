/*
 * Hands each PooledTable the largest idle table if that is big enough and a fresh one otherwise,
 * and on destruction takes it back into one process-wide list guarded by a mutex.
 */
#include "engine/pooled_table.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace engine {
namespace {

using Table = std::unique_ptr<Array<uint32_t>>;

size_t size_of(const Table& table) { return table ? table->size() : 0; }

class IdleTables {
 public:
  // The largest one, or null.
  Table take() {
    const std::lock_guard lock(mutex_);
    if (tables_.empty()) return nullptr;
    // With the largest at the end, pop_back removes it without shifting the rest, whose order
    // carries no meaning.
    std::iter_swap(std::ranges::max_element(tables_, {}, size_of), tables_.end() - 1);
    Table table = std::move(tables_.back());
    tables_.pop_back();
    return table;
  }

  void give(Table table) {
    const std::lock_guard lock(mutex_);
    tables_.push_back(std::move(table));
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    tables_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Table> tables_;
};

IdleTables& idle_tables() {
  // Never destroyed: a worker may still return a table while another thread ends the process.
  static IdleTables& tables = *new IdleTables;
  return tables;
}

}  // namespace

PooledTable::PooledTable(size_t size) : table_(idle_tables().take()) {
  if (size_of(table_) >= size) {
    // Only the first `size` entries are cleared: a longer table keeps old values behind them.
    std::fill_n(table_->data(), size, 0);
    return;
  }
  // Freed before the new allocation, so that the two never take up memory together.
  table_.reset();
  table_ = std::make_unique<Array<uint32_t>>(size);
  table_->prefer_huge_pages();
}

PooledTable::~PooledTable() { idle_tables().give(std::move(table_)); }

void release_idle_tables() { idle_tables().clear(); }

}  // namespace engine
