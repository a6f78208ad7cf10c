#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "extract/workers.h"

namespace extract {

// -ramdisk: collects every planned file in memory. Stops the run when there is not enough.
class RamSink final : public Sink {
 public:
  explicit RamSink(const Plan& plan) : files_(plan.files().size()) {}

  void place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) override;

  // Of a complete file, once the workers have ended.
  std::string_view content(const PlannedFile& file) const;
  int64_t ramdisk_bytes() const { return ramdisk_bytes_; }
  void release();

 private:
  struct RamFile {
    std::once_flag allocated;
    std::unique_ptr<char, decltype(&std::free)> buffer{nullptr, &std::free};  // calloc leaves holes untouched
    int64_t capacity = 0;
  };

  void allocate(RamFile& file, int64_t size);

  std::vector<RamFile> files_;  // by PlannedFile::number
  std::atomic<int64_t> ramdisk_bytes_ = 0;
};

}  // namespace extract
