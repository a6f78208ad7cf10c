/*
 * Turns one name into another in two steps: searchreplace_name rewrites it, then -nopath or a -to
 * moves it. map_stored_name yields the name used for storing and comparing, map_output_name the
 * path to write to, along with how much of that path is the user's own text. Both end by replacing
 * dot components, but they treat the last component and the dots in a -to differently.
 */
#include "archive/name_mapping.h"

#include <algorithm>
#include <optional>

#include "foundation/console.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// Whether `name` is `argument` itself or lies below it.
bool begins_with_path(std::string_view name, std::string_view argument) {
  if (!name.starts_with(argument)) return false;
  // The test for '/' keeps the argument "a/b" from claiming "a/bc". An empty argument begins every
  // name.
  return argument.empty() || is_folder_name(argument) || name.size() == argument.size() || name[argument.size()] == '/';
}

// The position of the first file argument that has a -to and begins the name.
std::optional<size_t> find_pair(const NameMapping& mapping, std::string_view name) {
  // Arguments beyond the last -to have no partner and are not looked at. The first match wins,
  // even if a later argument fits more closely.
  for (size_t i = 0; i < std::min(mapping.files.size(), mapping.to_list.size()); ++i) {
    if (begins_with_path(name, mapping.files[i])) return i;
  }
  return std::nullopt;
}

std::string cut_argument_folder(const NameMapping& mapping, std::string name) {
  for (const std::string& argument : mapping.files) {
    const std::string folder = extract_path(argument);
    print_debug3("26108: pathwithbar %s\n", folder.c_str());
    if (folder.empty() || !name.starts_with(folder)) continue;
    std::string cut = name.substr(folder.size());
    print_debug3("26110: cutting path <<%s>> file <<%s>> to <<%s>>\n", folder.c_str(), name.c_str(), cut.c_str());
    return cut;
  }
  return name;
}

// Turns the components "." and ".." into "_" and "__": those that follow a '/' at `from` or later.
enum class LastComponent { kKept, kDefused };
// In "/a/../b" the dots at 3 and 4 end before a '/', so the result is "/a/__/b"; "/.x" and "/..."
// stay. The replacement is as long as what it replaces, so positions and a target length measured
// before remain valid. `last` decides about dots that end the name: "a/.." stays under kKept and
// becomes "a/__" under kDefused.
std::string defuse_dots(std::string name, size_t from, LastComponent last) {
  for (size_t slash = name.find("/.", from); slash != std::string::npos; slash = name.find("/.", slash + 1)) {
    const size_t begin = slash + 1;
    const size_t end = std::min(name.find_first_not_of('.', begin), name.size());
    const bool ends_component = end < name.size() ? name[end] == '/' : last == LastComponent::kDefused;
    if (ends_component && end - begin <= 2) name.replace(begin, end - begin, end - begin, '_');
  }
  return name;
}

OutputName in_place(std::string name) { return {defuse_dots(std::move(name), 0, LastComponent::kDefused)}; }

OutputName under_target(std::string_view target, std::string_view name) {
  std::string path = target.empty() ? "./" : add_trailing_slash(target);
  const size_t target_length = path.size();
  // Leading slashes go, so "/etc/x" under "out" becomes "out/etc/x". For a name that is empty or
  // all slashes the search gives npos, and the min keeps substr from throwing.
  path += name.substr(std::min(name.find_first_not_of('/'), name.size()));
  // The search starts at the slash that closes the target: "../x" under "out" becomes "out/__/x",
  // while dots inside the target itself stay as typed.
  return {defuse_dots(std::move(path), target_length - 1, LastComponent::kDefused), target_length};
}

// For a name that begins with `argument`.
OutputName replace_argument(std::string_view name, const std::string& argument, const std::string& target) {
  const bool names_one_file = name.size() == argument.size() && !is_folder_name(name);
  if (!names_one_file) return under_target(target, name.substr(argument.size()));
  // The argument named this very file. A target that is a folder receives it under its own file
  // name; any other target is the complete new path, so its whole length counts as the user's
  // text.
  if (target.empty() || is_folder_name(target)) return under_target(target, extract_filename(name));
  return {target, target.size()};
}

// The -to of the argument that selected the name; null when it is to be restored in place.
const std::string* find_target(const NameMapping& mapping, std::string_view stored_name, Unpaired unpaired) {
  // Matches against the stored name, not the rewritten one, since that is what the arguments
  // selected. With two -to, a name selected by the third argument gets null or the first -to, as
  // `unpaired` says. A name that no argument matches goes under the first -to in either case.
  if (mapping.to_list.empty()) return nullptr;
  for (size_t i = 0; i < mapping.files.size(); ++i) {
    if (!ispath(mapping.files[i], stored_name)) continue;
    if (i < mapping.to_list.size()) return &mapping.to_list[i];
    if (unpaired == Unpaired::kInPlace) return nullptr;
    break;
  }
  return &mapping.to_list.front();
}

}  // namespace

std::string searchreplace_name(const NameMapping& mapping, std::string_view name) {
  std::string result(name);
  if (!mapping.searchfrom.empty()) {
    print_debug3("86914: replace because searchfrom not empty on <<%s>>\n", result.c_str());
    // When -find does not occur, the name stays as it is, and `replaceto` is not put in front
    // either.
    if (const size_t at = find_components(name, mapping.searchfrom); at != std::string_view::npos) {
      result.replace(at, mapping.searchfrom.size(), mapping.replaceto);
    }
    print_debug3("86811: replaced to <<%s>>\n", result.c_str());
  } else if (!mapping.replaceto.empty()) {
    print_debug3("86818: adjust on <<%s>>\n", result.c_str());
    result.insert(0, mapping.replaceto);
    print_debug3("86821: adjusted to <<%s>>\n", result.c_str());
  }
  return result;
}

bool is_found(const NameMapping& mapping, std::string_view name) {
  return mapping.searchfrom.empty() || find_components(name, mapping.searchfrom) != std::string_view::npos;
}

std::string map_stored_name(const NameMapping& mapping, std::string_view name) {
  std::string result = searchreplace_name(mapping, name);
  if (g_nopath) {
    result = cut_argument_folder(mapping, std::move(result));
  } else if (const auto pair = find_pair(mapping, result)) {
    // The argument "a/b" with the -to "c" turns "a/b/d" into "c/d".
    result.replace(0, mapping.files[*pair].size(), mapping.to_list[*pair]);
  } else if (mapping.files.empty() && !mapping.to_list.empty()) {
    result = join_path(mapping.to_list.front(), result);
  }
  return defuse_dots(std::move(result), 0, LastComponent::kKept);
}

void map_table_names(const NameMapping& mapping, DTMap& table) {
  DTMap mapped;
  for (auto& [name, record] : table) {
    // The end is only a hint, which saves searching while the mapped names keep their order; names
    // that arrive out of order still find their place.
    mapped.insert_or_assign(mapped.end(), map_stored_name(mapping, name), std::move(record));
  }
  table = std::move(mapped);
}

OutputName map_output_name(const NameMapping& mapping, std::string_view stored_name, Unpaired unpaired,
                           std::string_view rewritten) {
  std::string name = searchreplace_name(mapping, rewritten.empty() ? stored_name : rewritten);
  if (g_nopath) {
    const size_t whole_length = name.size();
    name = cut_argument_folder(mapping, std::move(name));
    // What was relative to the argument's folder is now relative to the current one, and must not leave it.
    if (name.size() < whole_length && mapping.to_list.empty()) {
      // A shorter name means that a folder was cut. With the folder "/data/", "/data/../y" leaves
      // "../y", which becomes "./__/y" and then "__/y". The length 0 marks the whole path as
      // coming from the archive.
      return {under_target("./", name).path.substr(2), 0};
    }
  } else if (const auto pair = find_pair(mapping, name)) {
    return replace_argument(name, mapping.files[*pair], mapping.to_list[*pair]);
  }
  // Reached when no argument literally begins the name, as with wildcards, or when -nopath is
  // combined with -to.
  const std::string* target = find_target(mapping, stored_name, unpaired);
  return target != nullptr ? under_target(*target, name) : in_place(std::move(name));
}
