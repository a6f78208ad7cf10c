#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "filetools/file_tally.h"

namespace mirror {

// Where the time of a mirror run goes; -verbose shows it.
class Profile {
 public:
  enum Step {
    kFindSlave,
    kFindSlaveAgain,
    kMakeSlave,
    kCheckSource,
    kCheckDestination,
    kMakeFolder,
    kMakeParent,
    kCompare,
    kCloseCopy,
    kRenameCopy,
    kStampFile,
    kDelete,
    kOpenSource,
    kOpenDestination,
    kCloseSource,
    kCopy,
    kScan,
    kReadMasterFolder,
    kFindSlaveFolder,
    kReadSlaveFolder,
    kStampFolder,
    kTouchPass,
    kStepCount
  };

  // Charges its own lifetime to a step.
  class [[nodiscard]] Timer {
   public:
    Timer(Profile& profile, Step step) : total_(profile.spent_[step]) {}
    ~Timer() { total_ += Clock::now() - start_; }

   private:
    using Clock = std::chrono::steady_clock;

    std::chrono::nanoseconds& total_;
    const Clock::time_point start_ = Clock::now();
  };

  // Returns what `work` returns.
  template <typename Work>
  auto timed(Step step, Work work) {
    const Timer timer(*this, step);
    return work();
  }

  int64_t milliseconds(Step step) const { return spent_[step] / std::chrono::milliseconds(1); }

 private:
  std::array<std::chrono::nanoseconds, kStepCount> spent_{};
};

// What a mirror run did or, in a dry run, would do.
struct MirrorReport {
  FileTally equal;
  FileTally copied;
  FileTally office;   // among the copied
  FileTally deleted;  // folders too
  int64_t written_bytes = 0;
  int64_t touched_folders = 0;
  int64_t touch_errors = 0;  // dates or modes that could not be set
  Profile profile;

  void print_summary(int64_t elapsed_ms) const;
  void print_profile() const;
};

}  // namespace mirror
