/*
 * Lines up the scanned entries of a master and a slave by the part of their names below the root.
 * The roots must have gone through normalize_roots() before the scan, since a name is cut by the
 * root's length and a missing or doubled slash would shift the rest.
 */
#include "filetools/mirror/folder_pairing.h"

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"

namespace mirror {

bool Side::was_walked() const { return direxists(root) && !scan.failures.covers(root); }

std::string Side::translate(const Side& other, std::string_view name) const {
  return std::string(root).append(other.relative(name));
}

void normalize_roots(std::vector<std::string>& folders) {
  for (std::string& folder : folders) {
    if (!folder.empty()) folder = add_trailing_slash(strip_trailing_slashes(folder));
  }
}

// The pairs point into both scan tables, which must outlive them unchanged.
std::vector<EntryPair> pair_entries(const Side& master, const Side& slave) {
  std::vector<EntryPair> pairs;
  pairs.reserve(master.scan.table.size());
  auto left = master.scan.table.begin(), right = slave.scan.table.begin();
  const auto left_end = master.scan.table.end(), right_end = slave.scan.table.end();
  while (left != left_end && right != right_end) {
    // A merge in one pass, which needs both tables sorted by relative name in the order of this
    // compare(). Master a, c and slave b, c give a alone, b alone, then c with both pointers set.
    const int order = master.relative(left->name).compare(slave.relative(right->name));
    pairs.push_back({.master = order <= 0 ? &*left++ : nullptr, .slave = order >= 0 ? &*right++ : nullptr});
  }
  for (; left != left_end; ++left) pairs.push_back({.master = &*left});
  for (; right != right_end; ++right) pairs.push_back({.slave = &*right});
  return pairs;
}

void refuse_overlap(const std::string& first, const std::string& second) {
  print_naming({first, second},
               "40222: %s and %s overlap: one lies in the other, or a mount shows one in the other; quit\n",
               first.c_str(), second.c_str());
}

bool report_unread_paths(const Side& side) {
  const auto& paths = side.scan.failures.failed_paths();
  for (const std::string& path : paths) print_message("56724: cannot scan in <<%s>>\n", path.c_str());
  return !paths.empty();
}

}  // namespace mirror
