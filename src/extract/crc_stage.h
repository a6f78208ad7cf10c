#pragma once

// Each file's CRC-32, rebuilt from those of its fragments, against the one that add stored: the second half of t, and
// the last check of x. That catches what the SHA-1s cannot: a fragment list that names the wrong fragments, such as
// one of another archive's part that took the place of ours.

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/name_mapping.h"
#include "extract/workers.h"

namespace extract {

struct CrcVerdict {
  int good = 0;
  int wrong = 0;
  int unchecked = 0;  // no CRC-32 is stored
};

// Keeps the CRC-32 of every fragment that the workers verify, and none of its bytes, and hands the blocks on to `next`.
class CrcSink final : public Sink {
 public:
  CrcSink(const Plan& plan, Sink& next) : plan_(plan), next_(next), fragments_(plan.index().ht.size()) {}

  void examine(const BlockPlan& plan, const BlockReader& block) override;
  void place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t worker) override {
    next_.place(piece, runs, block, worker);
  }
  bool stops_at_damage() const override { return next_.stops_at_damage(); }

  // Once the workers have ended. Prints its statistics and every mismatch.
  CrcVerdict check_files(const NameMapping& mapping) const;
  // The same for the files that came out whole, on that many threads, with only the mismatches, under their output
  // names. Returns those files.
  std::vector<const PlannedFile*> find_wrong_files(size_t threads) const;

 private:
  struct FragmentCrc {
    uint32_t crc32 = 0;
    bool verified = false;
    bool zeros = false;
  };
  // A piece is a run of consecutive fragments with some byte that is not zero, or the run that ends the file.
  struct FileCrc {
    uint32_t crc32 = 0;
    int64_t pieces = 0, piece_bytes = 0;
    int64_t zero_runs = 0, zero_bytes = 0;
  };

  struct Mismatch {
    uint32_t stored;
    uint32_t rebuilt;
    int64_t pieces;
  };

  FileCrc rebuild(const PlannedFile& file) const;
  std::optional<Mismatch> find_mismatch(const PlannedFile& file) const;

  const Plan& plan_;
  Sink& next_;
  std::vector<FragmentCrc> fragments_;  // by id; a worker writes only those of its block
};

}  // namespace extract
