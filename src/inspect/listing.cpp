/*
 * Turns an index that has been read into a table of files and versions with a header and totals.
 * print() collects pointers to the index entries, sorts them if asked, sizes the columns, then
 * filters and prints row by row. The order matters: the header sets the width that the rows use,
 * and the rows gather the counts that the totals show. Because the candidates are pointers, the
 * index must not change while a Listing is in use. Version rows are folder entries whose size and
 * name columns describe a whole version.
 */
#include "inspect/listing.h"

#include <algorithm>
#include <utility>

#include "archive/version_comments.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/selection.h"
#include "foundation/text.h"
#include "hash/registry.h"
#include "inspect/versions.h"
#include "scan/ordering.h"

namespace inspect {
namespace {

// Room for the heading "Size" when all the numbers are shorter.
constexpr int kNarrowestSizeColumn = 4;
// What "-not =..." sees of every row.
constexpr std::string_view kCandidateMark = "-";

void print_colored(void (*set_color)(), std::string_view text) {
  set_color();
  print_raw(text);
  reset_color();
}

// The highlight of a version row stays on to the end of the line.
void print_date_column(int64_t date, bool is_version_row) {
  // The text is padded to the width of a date and its space, so the columns after it stay in line.
  if (date == 0) return print_colored(set_color_yellow, "deleted             ");
  if (is_version_row) set_color_highlight();
  print_raw(format_stored_date(date, g_utc) + ' ');
}

void print_ratio_column(const DT& entry, bool is_version_row, bool is_folder) {
  if (is_version_row) {
    set_color_highlight();
    return print_raw("  Ver ");
  }
  if (entry.date == 0) return print_colored(set_color_yellow, "  del ");
  if (is_folder) return print_colored(set_color_green, "  dir ");
  // An empty file would divide by zero, so it shows 0%. Otherwise 300 estimated bytes for 1200
  // stored ones give 25%.
  const double percent =
      entry.size <= 0 ? 0 : static_cast<double>(entry.estimated_csize) * 100 / static_cast<double>(entry.size);
  // Four digits would still fit the number but the text caps the column at six characters, the
  // width of all the other ratio texts.
  if (percent > 999) return print_colored(set_color_red, ">999% ");
  print_colored(percent > 100 ? set_color_yellow : set_color_green, format_text("%4.0f%% ", percent));
}

void print_hash_columns(const DecodedExtension& stored) {
  std::string hash = stored.hexhash;
  std::string crc = stored.hexcrc32;
  const bool has_hash = stored.type > kHashCrc32;
  // The CRC-32 gets its label beside a real hash, or when neither a hash type nor a hash was
  // stored. Labels are added in place, so an empty string still means "no value" in the test
  // below.
  if (!crc.empty() && (has_hash || (stored.hashtype.empty() && hash.empty()))) crc = "CRC32: " + crc + ' ';
  if (has_hash && !stored.hashtype.empty() && !hash.empty()) hash = stored.hashtype + ": " + hash + ' ';
  if (hash.empty() && crc.empty()) return;
  print_colored(set_color_yellow, (hash.empty() ? "" : hash + ' ') + (crc.empty() ? "" : crc + ' '));
}

DecodedExtension decode_with_trace(const std::string& name, const DT& entry) {
  DecodedExtension stored = decode_attr_extension(entry.extension, is_folder_name(name));
  print_debug3("48299: tamlootype %d myhashtype %s myhash %s mycrc32 %s myisadded %d\n", stored.type,
               stored.hashtype.c_str(), stored.hexhash.c_str(), stored.hexcrc32.c_str(), stored.isadded);
  return stored;
}

const char* mark_of(const DT& entry) {
  if (entry.date == 0) return "- ";
  return records_an_update(entry.extension) ? "# " : "+ ";
}

bool is_within_size_bounds(const std::string& name, int64_t size) {
  // Without bounds folders pass too; as soon as one bound is set they are dropped, whatever their
  // size.
  if (g_minsize == 0 && g_maxsize == kNoMaxsize) return true;
  // The leading :: is needed, since this function hides the global one of the same name.
  return !is_folder_name(name) && ::is_within_size_bounds(size);
}

int64_t live_bytes(const ArchiveIndex& index) {
  int64_t bytes = 0;
  for (const auto& [name, entry] : index.dt) {
    if (entry.date == 0) continue;
    // A fragment counts once for each use: two files sharing one of 100 bytes give 200, so the sum
    // is the size before deduplication. Unknown fragments and negative sizes count as zero.
    for (const uint32_t id : entry.ptr) bytes += index.has_fragment(id) ? std::max(index.ht[id].usize, 0) : 0;
  }
  return bytes;
}

}  // namespace

// The version comments and the name mapping are taken here, once, so the archive must be read and
// its options settled before construction.
Listing::Listing(const Archiver& archiver, int64_t end_offset)
    : archiver_(archiver),
      index_(archiver.index),
      end_offset_(end_offset),
      mapping_(archiver.name_mapping()),
      comments_(archiver.collect_version_comments()),
      shows_hashes_(g_checksum || any_hash_switch_set()),
      shows_attributes_(g_attr || g_terse) {}

void Listing::print() {
  if (!g_terse) print_message("\n");
  collect_candidates();
  if (!g_terse) print_message("\n");
  // Terse output also shows attributes, so it has no header, and size_width_ then keeps its
  // initial value.
  if (!shows_attributes_) print_header();
  print_rows();
  if (!g_terse) print_totals();
}

void Listing::collect_candidates() {
  for (const Item& item : index_.dt) {
    // A version's comment shows on the row of its version, not as a deleted file.
    if (item.second.date == 0 && parse_version_comment(split_version_prefix(item.first, archiver_.all).plain)) continue;
    // Deleted files are candidates only when all versions are listed.
    if (item.second.date != 0 || archiver_.all != 0) candidates_.push_back(&item);
  }
  if (!g_orderby.empty()) {
    print_message("50108: Sorting output  (orderby |%s|) ", g_orderby.c_str());
    if (g_desc) print_message(" descending ");
    sort_by_orderby(candidates_);
  }
  if (archiver_.limit > 0) print_message(" limit to first %u ", archiver_.limit);
  // print() adds no line break in terse mode, so the notes above need their own before the first
  // row.
  if (g_terse && (!g_orderby.empty() || archiver_.limit > 0)) print_message("\n");
}

void Listing::print_header() {
  int64_t largest = 0;
  // The width comes from all candidates, even those that the filters or the limit leave out later.
  // A largest number of nine characters gives a column of ten.
  for (const Item* item : candidates_) largest = std::max(largest, size_column(*item));
  const std::string largest_text = format_thousands(largest);
  size_width_ = std::max(kNarrowestSizeColumn, static_cast<int>(largest_text.size()) + 1);
  const std::string dashes(size_width_, '-');
  print_debug2("52107: largest %s  thesize %d\n", largest_text.c_str(), size_width_);
  print_debug2("52115: |%s|\n", largest_text.c_str());
  print_debug2("52116: |%s|\n", dashes.c_str());

  const char* dates = g_date ? "   Date      Time          Creation      " : "   Date      Time   ";
  const char* date_dashes = g_date ? "---------- --------  ------------------- " : "---------- -------- ";
  if (archiver_.all == 0) {
    print_message("52088: %s%*s Ratio Name\n", dates, size_width_, "Size");
    print_message("52089: %s%s ----- -----\n", date_dashes, dashes.c_str());
  } else {
    print_message("52091: %s%*s Ratio %*s Name/Info\n", dates, size_width_, "Size", static_cast<int>(archiver_.all),
                  "Ver");
    print_message("52092: %s%s ----- %s ----------\n", date_dashes, dashes.c_str(),
                  std::string(archiver_.all, '-').c_str());
  }
}

void Listing::print_rows() {
  const WholeLines whole_lines;
  for (const Item* item : candidates_) {
    // The limit counts rows examined, not rows shown: with a limit of 10 and four of those
    // filtered out, six appear.
    if (archiver_.limit > 0 && examined_ >= archiver_.limit) break;
    ++examined_;
    if (!is_shown(*item)) continue;
    ++shown_;
    if (!is_folder_name(item->first)) shown_bytes_ += std::max<int64_t>(item->second.size, 0);
    // A summary skips the rows but still needs the loop for its counts.
    if (archiver_.summary <= 0) print_row(*item);
  }
}

void Listing::print_totals() const {
  // Covers the live files of the whole index, so the filters do not change it.
  const int64_t total = live_bytes(index_);
  // An index file has no d blocks, but its h blocks still tell their size.
  const auto compressed = static_cast<int64_t>(end_offset_ + index_.hblock_bytes - index_.cblock_bytes);
  print_message("\n");
  print_message("48650: %21s (%s) of %s (%s) in %s files shown\n", format_thousands(shown_bytes_).c_str(),
                format_size(shown_bytes_).c_str(), format_thousands(total).c_str(), format_size(total).c_str(),
                format_thousands(examined_).c_str());
  print_message("48651: %21s bytes compressed", format_thousands(compressed).c_str());
  // Without live data there is no percentage to compute, and the division is skipped.
  if (total > 0) {
    print_naming({archiver_.archive}, " (%.1f%% of the data) in %s",
                 100.0 * static_cast<double>(compressed) / static_cast<double>(total), archiver_.archive.c_str());
  }
  print_message("\n");
  // When the sums are equal they cancel out above, and the compressed size is just the end offset.
  // With an end of 1000, 50000 bytes told by the h blocks and 0 present, the total is 51000 and
  // this note follows.
  if (index_.hblock_bytes == index_.cblock_bytes) return;
  print_message("50302: Note: %s of %s compressed bytes are in archive\n",
                format_thousands(static_cast<int64_t>(index_.cblock_bytes)).c_str(),
                format_thousands(static_cast<int64_t>(index_.hblock_bytes)).c_str());
}

// A version range overrides every other filter.
bool Listing::is_shown(const Item& item) const {
  // The test does not look at the item, so it hides all rows or none.
  if (contains(archiver_.not_value, kCandidateMark)) return false;
  if (g_rangefrom <= 0) return passes_filters(item);
  const int64_t version = item.second.version;
  // Both ends are included: 3 to 5 shows versions 3, 4 and 5.
  return version >= g_rangefrom && version <= g_rangeto;
}

bool Listing::passes_filters(const Item& item) const {
  const auto& [name, entry] = item;
  const bool shows_virtual = g_715 || g_forcewindows || archiver_.all != 0;
  // There are three cases. With no search text only virtual names are held back. Search with a
  // replacement looks in the name without its version prefix, through the mapping. Search alone
  // ignores case and looks in the whole name, prefix included.
  const bool is_wanted = archiver_.searchfrom.empty() ? shows_virtual || !is_virtual_name(name, entry.date, 0)
                         : replaces_found() ? is_found(mapping_, split_version_prefix(name, archiver_.all).plain)
                                            : contains_nocase(name, archiver_.searchfrom);
  // Folders are left out when hashes are shown.
  return is_wanted && !(shows_hashes_ && is_folder_name(name)) && is_within_size_bounds(name, entry.size) &&
         is_within_date_bounds(entry.date);
}

uint32_t Listing::version_of_row(const Item& item) const {
  const VersionedName name = split_version_prefix(item.first, archiver_.all);
  // Zero means an ordinary row. Any other result is below index_.ver.size(), so callers may use it
  // as a subscript without another check.
  return name.is_version_row() && is_folder_name(item.first) && name.version < index_.ver.size() ? name.version : 0;
}

int64_t Listing::size_column(const Item& item) const {
  const uint32_t version = version_of_row(item);
  // A version row shows the bytes that its version added instead of the entry's own size.
  return version == 0 ? item.second.size : bytes_added_by(index_, version, end_offset_);
}

bool Listing::replaces_found() const { return !archiver_.searchfrom.empty() && !archiver_.replaceto.empty(); }

std::string Listing::shown_name(const Item& item) const {
  // The mapping is applied here only to names without a version prefix; when all versions are
  // listed, the prefix is cut off instead, as it has its own column.
  if (archiver_.all == 0 && !mapping_.to_list.empty()) return map_stored_name(mapping_, item.first);
  const std::string_view plain = split_version_prefix(item.first, archiver_.all).plain;
  return replaces_found() ? searchreplace_name(mapping_, plain) : std::string(plain);
}

void Listing::print_row(const Item& item) const {
  const auto& [name, entry] = item;
  const uint32_t version = version_of_row(item);
  // Decoding is done only for the columns or the trace that use it; otherwise the empty value
  // stays unread.
  const DecodedExtension stored =
      shows_hashes_ || g_date || g_debug3 ? decode_with_trace(name, entry) : DecodedExtension{};

  print_date_column(entry.date, version != 0);
  if (g_date) print_raw(' ' + format_stored_date(stored.creationdate, g_utc) + ' ');
  if (shows_attributes_) print_raw(format_attributes(entry.attr) + ' ');
  print_raw(format_text("%*s ", size_width_, format_thousands(size_column(item)).c_str()));
  print_ratio_column(entry, version != 0, is_folder_name(name));
  if (archiver_.all != 0) print_raw(format_int_min_digits(entry.version, static_cast<int>(archiver_.all)) + '|');
  if (shows_hashes_) print_hash_columns(stored);

  if (version == 0) print_raw(mark_of(entry));
  if (g_stdout && entry.isordered) print_raw("[STDOUT] ");
  if (shows_attributes_) print_raw(" ");
  print_name(shown_name(item));
  // Stays last on the line, because its final reset_color() also ends the highlight begun in the
  // date column.
  if (version != 0) print_version_summary(version);
  print_raw("\n");
}

void Listing::print_version_summary(uint32_t version) const {
  set_color_highlight();
  // The subscripts rely on version_of_row() having checked the number; print_row() calls this only
  // for a nonzero version.
  print_raw(format_text("Files: changed/added %s removed %s", format_thousands(index_.ver[version].updates).c_str(),
                        format_thousands(index_.ver[version].deletes).c_str()));
  const auto comment = comments_.by_version.find(static_cast<int>(version));
  if (comment != comments_.by_version.end()) {
    print_raw(" <<");
    print_name(comment->second);
    print_raw(">>");
  }
  reset_color();
}

}  // namespace inspect
