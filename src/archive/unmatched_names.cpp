/*
 * Finds out which names given to a run meet nothing in an archive's table, and turns them into
 * messages and a status. Exclusions are applied to the table first, and those that hit nothing are
 * carried along to the final list, since the records that the others removed can no longer vouch
 * for them. A record with date 0 is a deletion and never counts as a match.
 */
#include "archive/unmatched_names.h"

#include <algorithm>

#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/scoped_override.h"
#include "foundation/selection.h"

namespace {

bool lives(const DTMap::value_type& record) { return record.second.date != 0; }

}  // namespace

std::vector<std::string> find_unmatched_patterns(std::span<const std::string> patterns, const DTMap& table) {
  std::vector<std::string> unmatched;
  for (const std::string& pattern : patterns) {
    const bool matches = std::ranges::any_of(
        table, [&](const DTMap::value_type& record) { return lives(record) && ispath(pattern, record.first); });
    if (!matches) unmatched.push_back(pattern);
  }
  return unmatched;
}

std::vector<std::string> drop_excluded(DTMap& table, std::span<const std::string> patterns) {
  if (patterns.empty()) return {};
  const PatternSet excluded({patterns.begin(), patterns.end()});
  std::vector<std::string> unmatched(patterns.begin(), patterns.end());
  std::erase_if(table, [&](const DTMap::value_type& record) {
    if (!excluded.matches(record.first)) return false;
    // A deletion is taken out as well, but proves no pattern right. Each pattern that names the
    // record is struck off, so two overlapping ones both count as matched.
    if (lives(record))
      std::erase_if(unmatched, [&](const std::string& pattern) { return ispath(pattern, record.first); });
    return true;
  });
  return unmatched;
}

std::vector<std::string> read_then_drop_excluded(std::vector<std::string>& not_list, DTMap& table,
                                                 const std::function<void()>& read) {
  {
    // The inner block ends the override before drop_excluded runs, which would otherwise get an
    // empty list and take nothing out.
    const ScopedOverride reads_excluded(not_list, {});
    read();
  }
  return drop_excluded(table, not_list);
}

bool is_found_in(const NameMapping& mapping, const DTMap& table) {
  // An empty -find text counts as found, so nothing is reported for it.
  return mapping.searchfrom.empty() || std::ranges::any_of(table, [&](const DTMap::value_type& record) {
           return lives(record) && is_found(mapping, record.first);
         });
}

std::vector<UnmatchedName> find_unmatched_names(std::span<const std::string> files,
                                                std::span<const std::string> only_list,
                                                std::span<const std::string> unmatched_exclusions,
                                                const NameMapping& mapping, const DTMap& table) {
  std::vector<UnmatchedName> unmatched;
  const auto add = [&](const char* kind, std::span<const std::string> patterns) {
    for (const std::string& pattern : patterns) unmatched.push_back({kind, pattern});
  };
  // The table must already be free of excluded records: a file argument whose records were all
  // excluded is then reported too.
  add("", find_unmatched_patterns(files, table));
  add("-only", find_unmatched_patterns(only_list, table));
  add("-not", unmatched_exclusions);
  if (!is_found_in(mapping, table)) unmatched.push_back({"-find", mapping.searchfrom});
  return unmatched;
}

int refuse_unmatched(std::span<const UnmatchedName> unmatched, const char* nothing_done) {
  for (const auto& [kind, text] : unmatched) {
    print_notice_naming({text}, "52031: Nothing in the archive matches %s%s<<%s>>\n", kind.c_str(),
                        kind.empty() ? "" : " ", text.c_str());
  }
  if (unmatched.empty()) return kStatusOk;
  print_notice("52032: %s: check the names, or leave out what the archive does not hold\n", nothing_done);
  // Nothing is stopped here; the caller must act on the status.
  return kStatusWarning;
}
