#pragma once

// Asking `zfs` about snapshots. When it fails, the run ends with status 2: a failure never reads as an empty list.

#include <cstdint>
#include <map>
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

// An empty text matches everything. A dataset is compared as a whole name, with case, so that neither tank/d2 nor
// other/tank/d, a replica, passes for tank/d.
struct SnapshotFilter {
  std::string dataset;   // "tank/d", or "tank/d@2021" for the names after the '@' that begin with "2021"
  std::string snapshot;  // anywhere in the name after the '@'

  // From a command's first two operands, where "*" stands for the empty text.
  static SnapshotFilter from_operands(const std::vector<std::string>& operands);

  bool selects(const Snapshot& snapshot) const;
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

// What stays a snapshot's own when it is renamed, and another of the same name never has. Nothing when zfs does not
// list the snapshot.
std::optional<std::string> get_snapshot_guid(const std::string& full_name);
// Those of the snapshots that zfs lists, by full name, from few calls.
std::map<std::string, std::string> get_snapshot_guids(const std::vector<std::string>& full_names);

// A version that holds a snapshot, its files or its stream, says which in its comment: a record that every reader of
// the archive knows, and no extraction makes a file of.
struct SnapshotRecord {
  std::string full_name;
  std::string guid;

  std::string comment() const { return "zfs snapshot " + full_name + " guid " + guid; }
  // What stays when the snapshot is renamed. A replica's snapshot has the same guid, in another dataset.
  std::string identity() const { return full_name.substr(0, full_name.find('@') + 1) + guid; }
  static std::optional<SnapshotRecord> from_comment(std::string_view comment);
};

}  // namespace zfs
