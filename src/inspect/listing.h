#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/attr_extension.h"
#include "archive/journal_format.h"
#include "cli/archiver.h"

namespace inspect {

// The table that l prints of an index that has been read with versioned names.
class Listing {
 public:
  // `end_offset` is where the journal ends.
  Listing(const Archiver& archiver, int64_t end_offset);

  // The header, the rows and, unless -terse, the totals.
  void print();
  // Whether -find was given and named no row.
  bool finds_nothing() const { return !archiver_.searchfrom.empty() && shown_ == 0; }

 private:
  using Item = DTMap::value_type;

  void collect_candidates();
  void print_header();
  void print_rows();
  void print_totals() const;

  bool is_shown(const Item& item) const;
  bool passes_filters(const Item& item) const;
  // 0 unless the item stands for a whole version.
  uint32_t version_of_row(const Item& item) const;
  int64_t size_column(const Item& item) const;
  // With -find and -replace the rows are the names that -find names, shown rewritten.
  bool replaces_found() const;
  std::string shown_name(const Item& item) const;
  void print_row(const Item& item) const;
  void print_version_summary(uint32_t version) const;

  const Archiver& archiver_;
  const ArchiveIndex& index_;
  const int64_t end_offset_;
  const NameMapping mapping_;
  const VersionComments comments_;
  const bool shows_hashes_;
  const bool shows_attributes_;

  std::vector<const Item*> candidates_;
  int size_width_ = 19;
  int64_t examined_ = 0;
  int64_t shown_ = 0;
  int64_t shown_bytes_ = 0;
};

}  // namespace inspect
