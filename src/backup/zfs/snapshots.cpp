/*
 * Runs `zfs` and turns its printed text into snapshots, creation dates and guids. A listing is
 * produced by a temporary script, split into rows from the right, and filtered; the raw text is
 * kept beside the selection so that ambiguous names can be looked for later. A failed listing or
 * creation query ends the run, while the guid query leaves out the snapshots it got no answer for.
 * The guid also goes into version comments, which are parsed back here.
 */
#include "backup/zfs/snapshots.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "backup/zfs/script.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/process.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "foundation/work_file.h"

namespace zfs {
namespace {

std::string run_listing_script() {
  const std::string command = "zfs list -t snapshot";
  WorkFile script("/tmp/exec_zfs.sh", kScriptMode);
  print_debug("55311: script EXECUTING %s\n", script.path().c_str());
  if (!script.file()) {
    print_message("37643: cannot write on filebatch %s\n", script.path().c_str());
    stop_with_failure();
  }
  if (!finish_script(script.file(), command + "\n")) {
    print_message("30515: error on chmod\n");
    stop_with_failure();
  }
  // The output is used only after require_success, so a failed `zfs list` cannot pass for a pool
  // without snapshots.
  const ShellResult result = run_script(script.path(), OnInterrupt::kStop);
  result.require_success(command);
  return result.output;
}

std::optional<Snapshot> parse_snapshot(std::string_view line) {
  const auto row = split_listing_row(line);
  const size_t at = row ? row->name.find('@') : std::string::npos;
  // Needs a dataset before the '@': "tank/d@a" gives "tank/d" and "a", while "@a" and a row
  // without '@' are dropped.
  if (at == 0 || at == std::string::npos) return std::nullopt;
  return Snapshot{row->name.substr(0, at), row->name.substr(at + 1), row->used};
}

// The snapshots of the lines below the header.
std::vector<Snapshot> read_listing(std::string_view listing) {
  std::vector<Snapshot> snapshots;
  bool below_header = false;
  // Cuts the text after its last newline, so an unfinished last line is not read as a snapshot.
  // Without any newline, npos + 1 wraps to 0 and nothing is read.
  for (const std::string& line : split_string(listing.substr(0, listing.rfind('\n') + 1), '\n')) {
    // Stays true once the header is seen. The header itself goes on to parse_snapshot, which drops
    // it for want of an '@'.
    below_header = below_header || (line.starts_with("NAME") && contains(line, "USED"));
    if (!below_header) continue;
    if (auto snapshot = parse_snapshot(line)) snapshots.push_back(std::move(*snapshot));
  }
  return snapshots;
}

std::vector<Snapshot> select_snapshots(std::string_view listing, const SnapshotFilter& filter) {
  std::vector<Snapshot> selected = read_listing(listing);
  std::erase_if(selected, [&](const Snapshot& snapshot) { return !filter.selects(snapshot); });
  return selected;
}

}  // namespace

std::optional<ListingRow> split_listing_row(std::string_view line) {
  std::array<std::string, 4> columns;  // from the right: MOUNTPOINT, REFER, AVAIL, USED
  // Takes the last word, then trims the run of blanks before it, four times. "tank/d@a b  10K  -
  // 96K  -" gives "-", "96K", "-", "10K" and leaves "tank/d@a b", whose inner blank survives. A
  // line with too few blanks gives nothing.
  for (std::string& column : columns) {
    const size_t blank = line.rfind(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    column = line.substr(blank + 1);
    line = line.substr(0, line.find_last_not_of(' ', blank) + 1);
  }
  return ListingRow{.name = std::string(line), .used = columns.back(), .mountpoint = columns.front()};
}

SnapshotFilter SnapshotFilter::from_operands(const std::vector<std::string>& operands) {
  // A missing operand and "*" both become the empty text, so {"*", "daily"} selects every
  // dataset's snapshots with "daily" in their names.
  const auto text_at = [&](size_t i) { return i < operands.size() && operands[i] != "*" ? operands[i] : ""; };
  return {text_at(0), text_at(1)};
}

bool SnapshotFilter::selects(const Snapshot& candidate) const {
  if (!contains(candidate.name, snapshot)) return false;
  if (dataset.empty()) return true;
  const size_t at = dataset.find('@');
  if (at == std::string::npos) return candidate.dataset == dataset;
  // "tank/d@2021" takes tank/d@2021-05 but not tank/d@x2021, nor a snapshot of tank/d/e. With
  // nothing after the '@', every name of the dataset passes.
  return candidate.dataset == std::string_view(dataset).substr(0, at) &&
         candidate.name.starts_with(std::string_view(dataset).substr(at + 1));
}

bool SnapshotListing::is_unambiguous() const {
  std::unordered_map<std::string, int> listed;
  // Counts over the unfiltered listing, since the line that reads the same may be one that the
  // filter left out.
  for (const Snapshot& snapshot : read_listing(raw)) ++listed[snapshot.full_name()];
  for (const Snapshot& snapshot : selected) {
    if (listed[snapshot.full_name()] == 1) continue;
    print_message("30816: guru evaluating <<%s >>\n", snapshot.full_name().c_str());
    return false;
  }
  return true;
}

SnapshotListing list_zfs_snapshots(const SnapshotFilter& filter) {
  const std::string raw = run_listing_script();
  // The placeholder replaces an empty raw text only after the selection is made; it has no header
  // line, so is_unambiguous reads no snapshots from it.
  return {.selected = select_snapshots(raw, filter), .raw = raw.empty() ? "30490: snapshot list empty" : raw};
}

int64_t get_snapshot_creation(const Snapshot& snapshot) {
  constexpr std::string_view kProperty = " creation ";
  const std::string name = snapshot.full_name();
  const ShellResult result =
      x_one(shell_command({"zfs", "get", "-p", "creation", name}), "Getting creation " + name + " ...");
  if (!result.succeeded() || result.output.empty()) {
    print_message("55509: Guru, cannot open snapshot %s\n", name.c_str());
    stop_with_failure();
  }
  // From the right, because the snapshot's name comes first and may hold the same word.
  const size_t position = result.output.rfind(kProperty);
  // The snapshot's name stands before the property, so a match at position 0 is no answer.
  const bool found = position != 0 && position != std::string::npos;
  const std::string value = found ? trim_whitespace(result.output.substr(position + kProperty.size())) : "";
  // With -p the value is plain seconds. From "tank/d@a  creation  1609459200  -" the text behind
  // the property is trimmed, and the digits end at the blank before the source column.
  const std::string digits(value.begin(), std::ranges::find_if_not(value, is_digit));
  if (digits.empty()) {
    print_message("55518: Guru, poscreation strange %d\n", static_cast<int>(position));
    stop_with_failure();
  }
  print_debug3("55525: |%s|\n", digits.c_str());
  const int64_t seconds = parse_size(digits);
  print_debug("55529: Unixxxx %s\n", format_thousands(seconds).c_str());
  return unix_to_decimal_date(seconds);
}

std::optional<std::string> get_snapshot_guid(const std::string& full_name) {
  const std::map<std::string, std::string> guids = get_snapshot_guids({full_name});
  const auto guid = guids.find(full_name);
  return guid == guids.end() ? std::nullopt : std::optional(guid->second);
}

std::map<std::string, std::string> get_snapshot_guids(const std::vector<std::string>& full_names) {
  // A shell takes its command as one argument, which the kernel limits to 128 KiB.
  constexpr size_t kNamesPerCall = 256;
  std::map<std::string, std::string> guids;
  // 600 names make three calls, of 256, 256 and 88; an empty list makes none.
  for (size_t first = 0; first < full_names.size(); first += kNamesPerCall) {
    std::string command = shell_command({"zfs", "get", "-H", "-p", "-o", "name,value", "guid"});
    for (size_t i = first; i < std::min(first + kNamesPerCall, full_names.size()); ++i)
      command += " " + shell_quote(full_names[i]);
    // A snapshot that is gone fails the command, but not the lines of the others.
    const ShellResult result = x_one(command + " 2>/dev/null", "Getting guids");
    for (const std::string& line : split_string(result.output, '\n')) {
      const size_t tab = line.rfind('\t');
      const std::string guid = tab == std::string::npos ? "" : trim_whitespace(line.substr(tab + 1));
      // With -H a tab parts name and value, and the last tab is used. A line whose value is not
      // all digits is skipped, so its snapshot is absent from the map.
      if (!guid.empty() && std::ranges::all_of(guid, is_digit)) guids.emplace(line.substr(0, tab), guid);
    }
  }
  return guids;
}

std::optional<SnapshotRecord> SnapshotRecord::from_comment(std::string_view comment) {
  constexpr std::string_view kPrefix = "zfs snapshot ", kGuid = " guid ";
  // Searched from the right, because a snapshot's name may itself hold " guid ".
  const size_t guid = comment.rfind(kGuid);
  // The last test keeps the length below from wrapping: in "zfs snapshot guid 5" the match starts
  // at 12, inside the 13 characters of the prefix.
  if (!comment.starts_with(kPrefix) || guid == std::string_view::npos || guid < kPrefix.size()) return std::nullopt;
  // In "zfs snapshot tank/d@a guid 123" the match is at 21, so the name is the 8 characters from
  // 13 and the guid starts at 27.
  SnapshotRecord record{std::string(comment.substr(kPrefix.size(), guid - kPrefix.size())),
                        std::string(comment.substr(guid + kGuid.size()))};
  // Emptiness is tested apart, as all_of is true for an empty text.
  if (record.guid.empty() || !std::ranges::all_of(record.guid, is_digit)) return std::nullopt;
  return record;
}

}  // namespace zfs
