/*
 * Turns the text of a `zfs diff` into paths to add and to delete, and builds the folder names of
 * datasets and snapshots. parse_zfs_diff takes the file line by line: split_diff_line checks the
 * fixed columns and drops lines of another shape, then record_change picks the list by the change
 * letter. Paths stay escaped until the arrow and the link count are cut off, since a decoded name
 * could hold either.
 */
#include "scan/zfs_diff.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/text.h"

namespace {

// How many of the characters after a backslash belong to it.
size_t escape_length(std::string_view rest) {
  // std::min turns npos, which comes back when all the rest is octal digits, into the length of
  // the rest. "0040b" gives 4, "040b" gives 3, and "x" gives 0.
  if (rest.starts_with('0') && std::min(rest.find_first_not_of("01234567"), rest.size()) >= 4) return 4;
  return std::min({rest.find_first_not_of("0123456789"), rest.size(), size_t{3}});
}

// "M<tab>F<tab>/tank/name", about a file or a folder.
struct DiffLine {
  char change;
  bool is_file;
  std::string_view paths;  // still escaped, so they hold no blank or tab of their own
};

// The result only views the line and must not outlive it. The size test comes first so that the
// columns at 1 to 4 exist; lines about links, devices and the like yield nothing.
std::optional<DiffLine> split_diff_line(std::string_view line) {
  constexpr size_t kPathStart = 4;
  if (line.size() <= kPathStart || line[1] != '\t' || line[3] != '\t' || line[kPathStart] != '/') return std::nullopt;
  if (line[2] != 'F' && line[2] != '/') return std::nullopt;
  const std::string_view paths = line.substr(kPathStart);
  // A changed link count follows the path, as in "<tab>(+1)".
  return DiffLine{line[0], line[2] == 'F', paths.substr(0, paths.find("\t("))};
}

void record_rename(std::string_view paths, size_t line_index, ZfsChanges& changes) {
  constexpr std::string_view kArrow = " -> ";
  const size_t arrow = paths.find(kArrow);
  if (arrow == std::string_view::npos) {
    print_message("63090: error in parsing -> on line %08zu\n", line_index);
    return;
  }
  // "/tank/a -> /tank/b" puts /tank/a in to_delete and /tank/b in to_add. The two references point
  // into different vectors, so the second insertion leaves the first one valid.
  const std::string& from = changes.to_delete.emplace_back(decode_octal_escapes(paths.substr(0, arrow)));
  const std::string& to = changes.to_add.emplace_back(decode_octal_escapes(paths.substr(arrow + kArrow.size())));
  print_verbose("63032: REN sfrom |%s| |%s|\n", from.c_str(), to.c_str());
}

void record_change(const DiffLine& line, size_t line_index, ZfsChanges& changes) {
  const auto record = [&](std::vector<std::string>& list, const char* trace) {
    print_verbose("%s |%s|\n", trace, list.emplace_back(decode_octal_escapes(line.paths)).c_str());
  };
  if (line.change == 'M' || line.change == '+') {
    std::string path = decode_octal_escapes(line.paths);
    if (!line.is_file) path = add_trailing_slash(path);
    print_verbose("%s |%s|\n", line.change == 'M' ? "63123: MOD" : "63087: ADD",
                  changes.to_add.emplace_back(std::move(path)).c_str());
  }
  if (line.change == '-') record(changes.to_delete, "63088: DEL");
  if (line.change == 'R') record_rename(line.paths, line_index, changes);
}

}  // namespace

std::string dataset_folder(std::string_view dataset) { return add_trailing_slash(join_path("/", dataset)); }

// Dataset "tank/data" and snapshot "s1" give "/tank/data/.zfs/snapshot/s1/".
std::string snapshot_folder(std::string_view dataset, std::string_view snapshot) {
  return dataset_folder(dataset).append(".zfs/snapshot/").append(snapshot).append("/");
}

bool has_snapshot(const std::string& full_name, OnInterrupt on_interrupt) {
  // The exit status is the answer; the error text for an absent snapshot is thrown away.
  return x_one(shell_command({"zfs", "list", "-H", "-o", "name", "-t", "snapshot", full_name}) + " 2>/dev/null",
               "Looking for " + full_name, on_interrupt)
      .succeeded();
}

ZfsChanges parse_zfs_diff(const std::string& diff_file) {
  if (diff_file.empty()) {
    print_message("63097: Warning: filediff empty\n");
    return {};
  }
  if (!fileexists(diff_file)) {
    print_message("63102: Warning: filediff does not exists %s\n", diff_file.c_str());
    return {};
  }
  const auto lines = readfiletoarray(diff_file, Keeper::kRun);
  // Thrown rather than warned about, so that an unreadable list cannot pass for one without
  // changes.
  if (!lines) throw std::runtime_error("cannot read " + diff_file);
  print_verbose("63108: zfsdiff lines  %s\n", format_thousands(std::ssize(*lines)).c_str());

  ZfsChanges changes;
  for (size_t i = 0; i < lines->size(); ++i) {
    if (const auto line = split_diff_line((*lines)[i])) record_change(*line, i, changes);
  }
  print_verbose("63119: + %14s - %14s\n", format_thousands(std::ssize(changes.to_add)).c_str(),
                format_thousands(std::ssize(changes.to_delete)).c_str());
  return changes;
}

std::string decode_octal_escapes(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t digits = text[i] == '\\' ? escape_length(text.substr(i + 1)) : 0;
    int value = 0;
    // For "\040" the value goes 0, 4, 32, which is a blank, and `i` then skips the three digits. A
    // backslash without digits stays as it is.
    for (const char digit : text.substr(i + 1, digits)) value = value * 8 + (digit - '0');
    decoded += digits > 0 ? static_cast<char>(value) : text[i];
    i += digits;
  }
  return decoded;
}
