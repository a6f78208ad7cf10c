/*
 * Picks the paths that take part in a run by testing each name against pattern lists, size bounds
 * and the switches for system clutter. A PatternSet sorts its patterns once, when built, into
 * literal and wildcard ones, and its tests change nothing afterwards. FileSelection holds three
 * such sets and combines them with the global switches, which it reads anew at each call instead
 * of copying them. Skipped names are reported from within the tests, so the order of the tests
 * also decides which message appears.
 */
#include "foundation/selection.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// Whether the name holds the mark of something unwanted, which -verbose then reports with `notice`.
bool is_marked(const std::string& name, std::string_view mark, const char* notice) {
  if (!contains(name, mark)) return false;
  print_verbose("%s %s\n", notice, name.c_str());
  return true;
}

bool skips_snapshots() { return g_zfs && !g_forcezfs; }

bool is_marked_snapshot(const std::string& name, const char* notice) {
  if (!is_in_snapshot_folder(name)) return false;
  print_verbose("%s %s\n", notice, name.c_str());
  return true;
}

// The tests stop at the first hit, so a name that carries several marks is reported once. Each
// group has its own switch, but the Windows folders are left out unless g_forcewindows is set.
bool is_system_clutter(const std::string& name) {
  if (skips_snapshots() && is_marked_snapshot(name, "47274: Verbose: Skip .zfs")) return true;
  if (g_nomac && is_mac_metadata(name)) return true;
  for (const char* mark : {"@Recently-Snapshot", "@Recycle", "/.streams/"}) {
    if (g_noqnap && is_marked(name, mark, "47287: Verbose: Skip qnap")) return true;
  }
  return !g_forcewindows &&
         (is_marked(name, "System Volume Information", "47295: Verbose: Skip System Volume Information") ||
          is_marked(name, "$RECYCLE.BIN", "47301: Verbose: Skip trash"));
}

// Folders, and records of no size, have no size to bound.
bool is_sized_within_bounds(const std::string& name, int64_t size) {
  // A negative size means that none is known, and passes. A size of 0 is tested like any other, so
  // a minimum of 1 leaves out empty files.
  if (size < 0 || is_folder_name(name)) return true;
  if (std::cmp_greater(size, g_maxsize)) {
    print_debug("28449: (-maxsize) too big   %19s %s\n", format_thousands(size).c_str(), name.c_str());
    return false;
  }
  if (std::cmp_less(size, g_minsize)) {
    print_debug("28456: (-minsize) too small %19s %s\n", format_thousands(size).c_str(), name.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Every pattern stays in patterns_ in its given order, which first_match needs for its numbering;
// the other two containers hold copies for the fast path of matches().
PatternSet::PatternSet(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {
  for (const std::string& pattern : patterns_) {
    if (has_wildcards(pattern)) {
      wildcards_.push_back(pattern);
    } else {
      literals_.insert(pattern);
    }
  }
}

bool PatternSet::matches(std::string_view name) const {
  constexpr size_t kFewPatterns = 4;
  const auto matches_name = [name](const std::string& pattern) { return ispath(pattern, name); };
  // For a short list, trying each pattern in turn replaces the lookups below. Both ways must give
  // the same answer, so a change to what ispath accepts has to be carried over to the literal
  // lookups.
  if (patterns_.size() <= kFewPatterns) return std::any_of(patterns_.begin(), patterns_.end(), matches_name);

  if (literals_.contains(name)) return true;
  // A literal pattern also selects what lies below it, so each leading folder of the name is
  // looked up, with and without its slash. For "src/a/b.c" these are "src", "src/", "src/a" and
  // "src/a/"; a pattern "src/a" therefore matches at the second slash, while "src/ab" does not.
  for (size_t slash = name.find('/'); slash != std::string_view::npos; slash = name.find('/', slash + 1)) {
    if (literals_.contains(name.substr(0, slash)) || literals_.contains(name.substr(0, slash + 1))) return true;
  }
  return std::any_of(wildcards_.begin(), wildcards_.end(), matches_name);
}

// The pointer leads into patterns_, so it is good only as long as this set lives unchanged.
const std::string* PatternSet::first_match(const std::string& name, const char* trace) const {
  for (size_t i = 0; i < patterns_.size(); ++i) {
    print_debug3("%s %03zu %s  on filename %s\n", trace, i, patterns_[i].c_str(), name.c_str());
    if (ispath(patterns_[i], name)) return &patterns_[i];
  }
  return nullptr;
}

bool PatternSet::matches_traced(const std::string& name, const char* trace) const {
  return g_debug3 ? first_match(name, trace) != nullptr : matches(name);
}

namespace {

// As the scanners walk "src//" as "src", so it must select what they find there.
std::vector<std::string> without_trailing_slashes(std::vector<std::string> paths) {
  for (std::string& path : paths) path = strip_trailing_slashes(path);
  return paths;
}

}  // namespace

// Only the file arguments lose their trailing slashes; the -only and -not patterns are kept as
// given.
FileSelection::FileSelection(std::vector<std::string> files, std::vector<std::string> only_list,
                             std::vector<std::string> not_list)
    : files_(without_trailing_slashes(std::move(files))), only_(std::move(only_list)), not_(std::move(not_list)) {}

FileSelection FileSelection::everything() {
  FileSelection selection;
  selection.everything_ = true;
  return selection;
}

// The early returns are ordered: what stands above the clutter test ignores the clutter switches,
// and also the size bounds and the -only and -not patterns.
bool FileSelection::is_file_selected(const std::string& name, int64_t size) const {
  if (everything_) return true;
  if (g_optional == "versum" || g_optional == "dirsize") return true;
  // A snapshot is frozen whole, but its version must not record the rest of the archive as deleted.
  if (g_optional == "zfsadd") return files_.empty() || files_.matches(name);
  if (is_system_clutter(name)) return false;
  // The mark of a Windows alternate stream, which the archive's own comment records carry too.
  if (contains(name, ":$DATA")) {
    // These records are selected at once, whatever the patterns and bounds say. Any other stream
    // goes on to the ordinary tests under g_forcewindows and is refused without it.
    if (contains(name, "VCOMMENT ") || contains(name, "VFILE-") || contains(name, "MFILE-")) return true;
    if (!g_forcewindows) return false;
  }
  return is_sized_within_bounds(name, size) && (files_.empty() || files_.matches(name)) &&
         (only_.empty() || only_.matches_traced(name, "43569: check only")) &&
         !not_.matches_traced(name, "43574: check notfiles");
}

// Exclusion wins: a name that both -not and -only match is refused. Sizes, file arguments and
// clutter switches play no part here.
bool FileSelection::is_name_selected(const std::string& name) const {
  if (name.empty()) return false;
  if (const std::string* pattern = not_.first_match(name, "56750: check notfiles")) {
    print_debug3("56666: discarded because ispath notfiles[i] %s %s\n", pattern->c_str(), name.c_str());
    return false;
  }
  if (only_.empty() || only_.matches_traced(name, "56733: check only")) return true;
  print_debug3("56741: discarded because not onlyfiles\n");
  return false;
}

// The -only patterns are not consulted, because a folder that fails them may still hold names that
// pass.
bool FileSelection::prunes(const std::string& path) const {
  if (everything_) return false;
  return not_.matches(path) || (skips_snapshots() && is_marked_snapshot(path, "47624: Verbose: Skip .zfs ---->")) ||
         (g_nomac && is_mac_metadata(path)) ||
         (g_noqnap && (is_marked(path, "@Recently-Snapshot", "47632: Verbose: Skip qnap snapshot ---->") ||
                       is_marked(path, "@Recycle", "47638: Verbose: Skip qnap recycle ---->")));
}

// Unlike the test within FileSelection, this one refuses a negative size.
bool is_within_size_bounds(int64_t size) {
  return size >= 0 && std::cmp_greater_equal(size, g_minsize) && std::cmp_less_equal(size, g_maxsize);
}

// A bound of 0 or less is switched off, so with both at 0 every date passes.
bool is_within_date_bounds(int64_t date) {
  return (g_datefrom <= 0 || date >= g_datefrom) && (g_dateto <= 0 || date <= g_dateto);
}

bool is_in_snapshot_folder(std::string_view path) { return find_components(path, ".zfs") != std::string_view::npos; }

bool is_mac_metadata(const std::string& path) {
  const std::string name = extract_filename(path);
  if (name == ".DS_Store") {
    print_verbose("48945: Skip Mac .DS_Store %s\n", path.c_str());
  } else if (name == "Thumbs.db") {
    print_verbose("48925: Skip Mac Thumbs.db %s\n", path.c_str());
  } else if (name.size() > 2 && name.starts_with("._")) {
    // The length test lets a file named just "._" through; at least one character must follow the
    // prefix.
    print_verbose("48946: Skip Mac ._something %s\n", path.c_str());
  } else {
    return false;
  }
  return true;
}
