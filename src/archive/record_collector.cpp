/*
 * Turns the records of an archive's journal into the name table, one version at a time. Records
 * from index blocks are counted, named and filtered before they are stored, and a later one under
 * the same key replaces the earlier. Streamed archives add their files segment by segment instead.
 * Both ways take the last of the index's versions as the current one, so it must exist beforehand.
 * Sizes are summed at the end.
 */
#include "archive/record_collector.h"

#include "archive/version_comments.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

// Passed where a size is asked for, since sizes are known only after compute_sizes.
constexpr int64_t kAnySize = -1;

// Whether one pass over the blocks meets the file's bytes in their order.
bool follows_block_order(const ArchiveIndex& index, std::span<const uint32_t> ids) {
  const Block* previous = nullptr;
  for (const uint32_t id : ids) {
    if (!index.has_fragment(id) || index.ht[id].usize == 0) continue;
    const Block* block = index.block_of(id);
    if (block == nullptr) continue;
    // Blocks are compared by address, which gives their order only while they lie in one array.
    // Staying in a block is allowed: blocks 1, 1, 3 pass and 1, 3, 2 fail.
    if (previous != nullptr && block < previous) return false;
    previous = block;
  }
  return true;
}

void print_count(const char* label, int64_t count) {
  if (count != 0) print_message("%s%9s\n", label, format_thousands(count).c_str());
}

}  // namespace

int count_fragment_runs(std::span<const uint32_t> ids, bool print) {
  int runs = 0;
  bool was_inside = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    // True for an id whose neighbours are both consecutive. In 1 2 3 4 5 7 that holds for 2, 3 and
    // 4, which makes one run; a mere pair such as 1 2 makes none.
    const bool inside = i > 0 && i + 1 < ids.size() && ids[i] == ids[i - 1] + 1 && ids[i + 1] == ids[i] + 1;
    if (inside && !was_inside) ++runs;
    if (print && !inside) print_message("%s%u", was_inside ? "" : " ", ids[i]);
    if (print && inside && !was_inside) print_message("-");
    was_inside = inside;
  }
  return runs;
}

void RecordCollector::add_index_block(std::string_view content) {
  RecordParser parser(content);
  Version& current = index_.ver.back();
  while (const std::optional<JournalRecord> record = parser.next()) {
    // Nothing can be extracted under no name, so a file would be missing unnoticed.
    if (record->name.empty()) {
      print_notice("89674: Skipping a record without a name in version %u\n", version());
      engine::set_last_error_text("Record without a name");
      ++nameless_records_;
      continue;
    }
    // A version's comment is stored as a deletion, but removes nothing.
    std::optional<VersionComment> comment = record->date == 0 ? parse_version_comment(record->name) : std::nullopt;
    if (comment) {
      index_.comments.insert(std::move(*comment));
    } else {
      ++(record->date == 0 ? current.deletes : current.updates);
    }
    // Counts files before any selection, and even when names are skipped.
    file_count_ += record->date != 0;
    if (!query_.skip_names) add_record(*record);
  }
}

void RecordCollector::add_record(const JournalRecord& record) {
  if (query_.counts_name_kinds) count_name_kinds(record.name, name_kinds_);
  if (!is_version_in_range()) return;
  std::string name = table_name(record.name);
  // Tested in this order so that accepts_hash counts and reports only files that were selected.
  if (!query_.selection.is_file_selected(name, kAnySize) || !accepts_hash(record, name)) return;

  DT entry = make_entry(record);
  if (g_stdout) entry.isordered = judge_order(entry, name);
  // The hint makes inserting sorted names cheap; a wrong one costs only time. A deletion is stored
  // as well, with date 0, and so displaces the living record that an older version left under the
  // same key.
  const auto position = index_.dt.insert_or_assign(next_position_, std::move(name), std::move(entry));
  next_position_ = std::next(position);
  if (g_debug3) {
    print_message("86876: >>>>>>>>>>>>>>>>>> fn %s %s\n", position->first.c_str(),
                  format_thousands(std::ssize(index_.dt)).c_str());
  }
}

std::string RecordCollector::version_prefix() const {
  return format_int_min_digits(version(), static_cast<int>(query_.all));
}

std::string RecordCollector::table_name(std::string_view stored_name) const {
  // Without -all the versions share keys, so the newest record wins; with it each version's prefix
  // keeps its records apart.
  if (query_.all == 0) return std::string(stored_name);
  if (query_.versioned_names) return version_prefix().append(kVersionSeparator).append(stored_name);
  return join_path(version_prefix(), stored_name);
}

bool RecordCollector::is_version_in_range() const {
  const int64_t current = version();
  // A range counts only under -all, and a start below 1 switches it off. With 3 to 5, version 5 is
  // in and 6 is out.
  return query_.all == 0 || g_rangefrom < 1 || (current >= g_rangefrom && current <= g_rangeto);
}

// -stat leaves out the files that add could not hash, unless -force.
bool RecordCollector::accepts_hash(const JournalRecord& record, const std::string& name) {
  if (!g_stat || record.extension().empty()) return true;
  if (!contains(decode_attr_extension(record.extension()).hexhash, "!ERROR!")) return true;
  if (g_force) {
    print_verbose("27752: *** 'strange' but -force     -> included %s\n", name.c_str());
    return true;
  }
  print_verbose("27754: *** 'strange' and NOT -force -> skipped  %s\n", name.c_str());
  ++unhashed_records_;
  return false;
}

DT RecordCollector::make_entry(const JournalRecord& record) const {
  DT entry;
  entry.date = record.date;
  entry.attr = g_noattributes ? 0 : record.attr();
  entry.extension = record.extension();
  entry.ptr = record.ptr();
  entry.version = version();
  return entry;
}

bool RecordCollector::judge_order(const DT& entry, const std::string& name) {
  const int runs = count_fragment_runs(entry.ptr, g_debug);
  // Ids 1 2 3 7 8 9 form two runs, so such a file counts as unordered even if its blocks ascend.
  const bool ordered = runs < 2 && follows_block_order(index_, entry.ptr);
  ++(ordered ? ordered_files_ : unordered_files_);
  if (ordered) print_verbose("43498: Good for stdout (isordered) %s\n", name.c_str());
  print_debug3("43464: fragchunks %08d for %s\n", runs, name.c_str());
  return ordered;
}

void RecordCollector::add_version_row() {
  if (query_.all == 0) return;
  const std::string name = version_prefix() + "/";
  if (!query_.selection.is_file_selected(name, kAnySize)) return;
  DT& row = index_.dt[name];
  row.date = index_.ver.back().date;
  row.version = version();
}

void RecordCollector::add_streamed_segment(const std::string& name, bool begins_file) {
  const std::string key = query_.all == 0 ? name : join_path(version_prefix(), name);
  if (!query_.selection.is_file_selected(key, kAnySize)) return;
  DT& entry = index_.dt[key];
  if (begins_file) {
    ++file_count_;
    ++index_.ver.back().updates;
    // Drops the fragments of an earlier file of this name; later segments of the same file then
    // only append.
    entry = DT{};
    entry.date = query_.streaming_date;
    entry.version = version();
  }
  // The size of ht is the id that the next fragment will get, so this must run before that
  // fragment is added.
  entry.ptr.push_back(static_cast<uint32_t>(index_.ht.size()));
}

void RecordCollector::compute_sizes() {
  constexpr double kLargestEstimate = 1e18;  // a crafted ratio must not overflow the conversion
  for (auto& [name, entry] : index_.dt) {
    for (const uint32_t id : entry.ptr) {
      if (!index_.has_fragment(id)) continue;
      const HT& fragment = index_.ht[id];
      // A fragment of negative size makes the total -1 for good: 100, -1, 50 give 100, -1, -1.
      // Sums build on what the entry holds, so a second call would add everything again.
      if (entry.size >= 0) entry.size = fragment.usize < 0 ? -1 : entry.size + fragment.usize;
      const double estimate = fragment.usize * fragment.ratio + static_cast<double>(entry.estimated_csize);
      entry.estimated_csize = static_cast<int64_t>(std::min(estimate, kLargestEstimate));
    }
  }
}

void RecordCollector::print_name_statistics() const {
  if (query_.reports_long_names && !g_stdout && !g_terse) {
    print_count("89720: Long filenames (>255)  ", name_kinds_.long_names);
  }
  // Zero counts print nothing, and these two grow only under -stdout.
  print_count("89726: AVAILABLE -stdout      ", ordered_files_);
  print_count("89728: CANNOT    -stdout      ", unordered_files_);
  print_count("89736: ADS ($:DATA)           ", name_kinds_.ads);
  print_count("89738: Windows path           ", name_kinds_.windows_paths);
  print_count("89740: Windows UNC            ", name_kinds_.unc);
}
