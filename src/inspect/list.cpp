// l: the listing, and the ways into the other views of an archive that its switches ask for.

#include <algorithm>

#include "archive/unmatched_names.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "inspect/collisions.h"
#include "inspect/fast_listing.h"
#include "inspect/listing.h"
#include "inspect/versions.h"

namespace {

// Given to `all` for a version range, where it is the width of the version prefix on names.
constexpr uint32_t kRangePrefixWidth = 8;

// The stored list is a finished text: nothing in it can be selected, sorted or checked.
bool can_list_fast(const Archiver& archiver) {
  // Each switch is compared with its unset value, so a single one in use rules the stored list
  // out.
  const bool selects_versions =
      !g_until.empty() || g_rangefrom != 0 || g_rangeto != 0 || g_rangelast != 0 || archiver.all != 0 || g_comment;
  const bool selects_names = !archiver.files.empty() || !archiver.only_list.empty() || !archiver.not_list.empty() ||
                             !archiver.not_value.empty() || !archiver.searchfrom.empty() || !archiver.replaceto.empty();
  const bool has_bounds = g_minsize != 0 || g_maxsize != kNoMaxsize || g_datefrom != 0 || g_dateto != 0;
  const bool needs_records = g_checksum || g_collision || !g_orderby.empty() || g_desc;
  return !selects_versions && !selects_names && !has_bounds && !needs_records;
}

// Nothing when the full listing must do instead.
std::optional<int> try_fast_listing(Archiver& archiver) {
  // listfast() can also return nothing, after printing its own reason, and list() then goes on to
  // the full listing.
  if (can_list_fast(archiver)) return inspect::listfast(archiver);
  print_message("49887: cannot do -fast because some selection in output\n");
  return std::nullopt;
}

int list_index(Archiver& archiver) {
  // Filled by the lambda below while the helper runs, so it holds nothing useful before that call.
  JournalSummary journal;
  std::vector<UnmatchedName> unmatched;
  for (std::string& pattern : read_then_drop_excluded(archiver.not_list, archiver.index.dt, [&] {
         journal = archiver.read_archive({.versioned_names = true, .quiet = g_terse});
       })) {
    unmatched.push_back({"-not", std::move(pattern)});
  }
  // The whole listing would pass for what a -not that leaves out nothing was to leave.
  if (!unmatched.empty()) return std::max(journal.status(), refuse_unmatched(unmatched, "Nothing was listed"));
  // Built only after the read, because it takes the index and the end offset that the read
  // produced.
  inspect::Listing listing(archiver, journal.end_offset);
  listing.print();
  for (std::string& pattern : find_unmatched_patterns(archiver.only_list, archiver.index.dt)) {
    unmatched.push_back({"-only", std::move(pattern)});
  }
  if (listing.finds_nothing()) unmatched.push_back({"-find", archiver.searchfrom});
  const bool has_suspects = g_collision && inspect::count_stored_collisions(archiver.index.dt) > 0;
  const int status =
      std::max(refuse_unmatched(unmatched, "Nothing was listed"), has_suspects ? kStatusWarning : kStatusOk);
  // The worst status wins: a journal status of 2 with a warning of 1 returns 2.
  return std::max(journal.status(), status);
}

}  // namespace

int Archiver::list() {
  if (archive.empty()) {
    print_message("52411: archive is empty\n");
    return kStatusError;
  }
  if (g_fast) {
    // Only an empty result falls through; any status, even an error, ends the command here.
    if (const std::optional<int> status = try_fast_listing(*this)) return *status;
  }
  if (g_comment) {
    // The switch without a text asks for the version information instead of a listing.
    if (comment.empty()) return info();
    const int status = inspect::select_version_by_comment(
        *this, {"30291: cannot find version comment", "30303: multiple match for version comment"});
    if (status != kStatusOk) return status;
    print_message("50080: Found version -until %d scanning again...\n", static_cast<int>(until));
  }
  select_last_versions();
  // Must be set before list_index() reads the archive, since the names of the index get their
  // prefix then and the listing splits them by the same width.
  if (g_rangefrom > 0) all = kRangePrefixWidth;
  // Named files turn the command into a comparison, so no listing is printed.
  return files.empty() ? list_index(*this) : testverify();
}
