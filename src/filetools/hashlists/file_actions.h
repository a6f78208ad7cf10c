#pragma once

// What `sum` can do to files once their digests are known. Neither action can destroy the only copy of any content.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "filetools/file_tally.h"
#include "filetools/hashlists/hashed_files.h"

namespace hashlists {

// -kill -force.
class DuplicateRemover {
 public:
  // Equal digests prove nothing (QUICK reads a few samples only), so this compares the two files first.
  // They must be different entries.
  void remove_if_equal(const HashedFile& duplicate, const HashedFile& kept);

  void print_report() const;
  int status() const { return failed_ ? kStatusError : kStatusOk; }

 private:
  FileTally deleted_;
  bool failed_ = false;
};

// -rename.
class DigestRenamer {
 public:
  // Names the file after its digest, unless that name is taken.
  void rename(const HashedFile& file);

  void print_report() const;
  int status() const { return renamed_ < std::ssize(attempts_) ? kStatusError : kStatusOk; }

 private:
  std::vector<std::pair<std::string, std::string>> attempts_;  // old name, new name
  int64_t renamed_ = 0;
  int64_t not_renamed_ = 0;
};

}  // namespace hashlists
