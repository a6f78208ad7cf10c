#pragma once

// How -find, -replace, -to and -nopath turn one name into another.

#include <string>
#include <string_view>
#include <vector>

#include "archive/index.h"

struct NameMapping {
  std::vector<std::string> files;
  std::vector<std::string> to_list;  // each stands in for the file argument at its position
  std::string searchfrom;
  std::string replaceto;
};

// Replaces the first `searchfrom` that stands as whole components; without one, puts `replaceto` in front.
[[nodiscard]] std::string searchreplace_name(const NameMapping& mapping, std::string_view name);
// Whether -find, if given, names whole components of the name.
bool is_found(const NameMapping& mapping, std::string_view name);

// The name that add stores for a path, and that listings and comparisons use: -find and -replace, then -nopath or
// -to, then "/./" and "/../" become "/_/" and "/__/". Never create a file under it: see map_output_name.
[[nodiscard]] std::string map_stored_name(const NameMapping& mapping, std::string_view name);

// Moves every record to its mapped name. Of two that meet, the later wins.
void map_table_names(const NameMapping& mapping, DTMap& table);

// Where a stored name belongs on disk.
struct OutputName {
  static constexpr size_t kInPlace = std::string::npos;

  std::string path;
  // The length of the -to text that begins the path. What follows comes from the archive: it has no "." or ".."
  // component, and no link in it may be followed.
  size_t target_length = kInPlace;
};

// What becomes of a name whose file argument has no -to of its own.
enum class Unpaired { kInPlace, kUnderFirstTarget };

// Like map_stored_name, but the -to text stays as typed, and a name that a wildcard selected goes under its
// argument's -to as well. `rewritten`, when given, is placed instead of the stored name.
[[nodiscard]] OutputName map_output_name(const NameMapping& mapping, std::string_view stored_name,
                                         Unpaired unpaired = Unpaired::kInPlace, std::string_view rewritten = {});
