#pragma once

// A master folder beside one of its slaves, as c and robocopy see them.

#include <string>
#include <string_view>
#include <vector>

#include "scan/parallel_scan.h"

namespace mirror {

// A folder argument and what its scan found. It refers to both.
struct Side {
  const std::string& root;  // ends with exactly one '/', and begins every scanned name
  const ScannedFolder& scan;

  // Whether the scan saw into the root at all; if not, its table says nothing about the folder.
  bool was_walked() const;
  // What follows the root in a scanned name.
  std::string_view relative(std::string_view name) const { return name.substr(std::min(root.size(), name.size())); }
  // The name that an entry of the other side has on this one.
  std::string translate(const Side& other, std::string_view name) const;
};

// Gives each argument the form of a Side's root. An empty one, as an unset shell variable gives, stays empty: it names
// no folder, least of all the root.
void normalize_roots(std::vector<std::string>& folders);

// One relative name, and its entry on each side that has it.
struct EntryPair {
  const ScannedEntry* master = nullptr;
  const ScannedEntry* slave = nullptr;
};

// Every name of either side, in order, so that a folder is followed by all that it holds.
std::vector<EntryPair> pair_entries(const Side& master, const Side& slave);

// Says that a folder lies in both trees, or that a mount shows one in the other: the message of every command that
// refuses so.
void refuse_overlap(const std::string& first, const std::string& second);

// Names the paths that the scan could not read. True when there are any.
bool report_unread_paths(const Side& side);

}  // namespace mirror
