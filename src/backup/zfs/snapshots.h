#pragma once

// Asking `zfs` about snapshots. When it fails, the run ends with status 2: a failure never reads as an empty list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zfs {

// A line of `zfs list`. Only the name may hold blanks, so it is the line less its last four columns.
struct ListingRow {
  std::string name;
  std::string used;
  std::string mountpoint;
};
std::optional<ListingRow> split_listing_row(std::string_view line);

struct Snapshot {
  std::string dataset;
  std::string name;  // after the '@'
  std::string used;  // as `zfs list` prints it

  std::string full_name() const { return dataset + "@" + name; }
};

// An empty text matches everything.
struct SnapshotFilter {
  std::string dataset;   // anywhere in the listing's line, in any case
  std::string snapshot;  // anywhere in the name after the '@'

  // From a command's first two operands, where "*" stands for the empty text.
  static SnapshotFilter from_operands(const std::vector<std::string>& operands);
};

struct SnapshotListing {
  std::vector<Snapshot> selected;  // in the order of `zfs list`
  std::string raw;

  // False, after a message, when a selected name is also read from another line of the listing, selected or not: the
  // listing's padding hides blanks at the end of a name.
  [[nodiscard]] bool is_unambiguous() const;
};

SnapshotListing list_zfs_snapshots(const SnapshotFilter& filter);

// A decimal date.
int64_t get_snapshot_creation(const Snapshot& snapshot);

}  // namespace zfs
