#pragma once

// What the names and patterns of a run select or rewrite in an archive. A run that names something the archive does
// not hold writes nothing: a typo must neither send the files back over newer ones nor restore less than was asked.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/name_mapping.h"

// One name, pattern or -find text that met no record that lives in the table, and the switch that gave it.
struct UnmatchedName {
  std::string kind;  // "", "-only", "-not" or "-find"
  std::string text;
};

// The patterns that match, as ispath does, no record of the table that lives (a deletion does not count).
[[nodiscard]] std::vector<std::string> find_unmatched_patterns(std::span<const std::string> patterns,
                                                               const DTMap& table);

// Takes out of the table what the -not patterns name, as the reader would have left it out, and returns the patterns
// that named no living record.
[[nodiscard]] std::vector<std::string> drop_excluded(DTMap& table, std::span<const std::string> patterns);

// Runs `read`, which fills the table, with `not_list` set aside, then takes out what the patterns name, so that one
// that leaves out nothing is seen: returns those, as drop_excluded does.
[[nodiscard]] std::vector<std::string> read_then_drop_excluded(std::vector<std::string>& not_list, DTMap& table,
                                                               const std::function<void()>& read);

// Whether -find, if given, names whole components of some living record.
bool is_found_in(const NameMapping& mapping, const DTMap& table);

// All of a run's: the file arguments and -only patterns that match no living record, the -not patterns that
// drop_excluded found to match none, and -find when it names no components of one.
[[nodiscard]] std::vector<UnmatchedName> find_unmatched_names(std::span<const std::string> files,
                                                              std::span<const std::string> only_list,
                                                              std::span<const std::string> unmatched_exclusions,
                                                              const NameMapping& mapping, const DTMap& table);

// Names each, then says that `nothing_done` ("Nothing was written"); the status of the refused run, or kStatusOk when
// there is none.
int refuse_unmatched(std::span<const UnmatchedName> unmatched, const char* nothing_done = "Nothing was written");
