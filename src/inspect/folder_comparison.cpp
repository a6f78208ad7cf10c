/*
 * Sorts pairs of archived and on-disk items into same, different and one-sided, and reports the
 * outcome. run() hands each pair to compare(), which raises the counters and adds the rows of a
 * mismatch to report_; the text is printed only after the loop, followed by the totals. A file is
 * the same when its fragments agree and its stored whole-file hash or CRC-32, where there is one
 * to check, agrees too. The counters start at zero and are not reset, so one object serves one
 * run.
 */
#include "inspect/folder_comparison.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "archive/journal_format.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "options/options.h"

namespace inspect {
namespace {

void print_count(int64_t count, const char* label) {
  if (count > 0) print_message("%08" PRId64 " %s\n", count, label);
}

}  // namespace

int FolderComparison::run(std::span<const Counterparts> pairs) {
  size_t done = 0;
  // The limit is tested before a pair, and must be exceeded: with a limit of 10 the eleventh
  // difference ends the loop. An empty span never enters it, so the percentage cannot divide by
  // zero.
  for (; done < pairs.size() && (limit_ == 0 || differences() <= limit_); ++done) {
    show_progress(done * 100 / pairs.size());
    compare(pairs[done]);
  }
  print_message("\n\n");
  // Exceeding the limit on the very last pair prints no stop line, because nothing was left out.
  if (done < pairs.size()) print_message("49598: **** STOPPED BY TOO MANY ERRORS -n %u\n", limit_);
  report_.print();
  print_matches();
  return print_differences();
}

void FolderComparison::compare(const Counterparts& pair) {
  // With no disk side the archived side is used untested, so a pair needs at least one of the two.
  if (pair.on_disk == nullptr) {
    ++internal_;
    report_row('-', *pair.archived);
  } else if (pair.archived == nullptr) {
    ++(is_folder_name(pair.on_disk->first) ? external_folders_ : external_files_);
    report_row('+', *pair.on_disk);
  } else if (matches(*pair.archived, pair.on_disk->first)) {
    count_same(pair.archived->first);
  } else {
    // A mismatch is one difference, but both rows add their size: 100 bytes archived and 120 on
    // disk put 220 into different_bytes_.
    ++different_;
    report_row('#', *pair.archived);
    report_row('!', *pair.on_disk);
    report_ += "\n";
  }
}

// By the fragments' SHA-1s first, then by the hash or CRC-32 of the whole file.
bool FolderComparison::matches(const DTMap::value_type& archived, const std::string& path) {
  const auto& [name, entry] = archived;
  // Folders return before the byte totals, so expected_bytes_ and read_bytes_ are about files
  // alone.
  if (is_folder_name(path)) return compare_file_to_entry(index_, name, entry, path).equal;

  const DecodedExtension stored = decode_attr_extension(entry.extension);
  print_debug2("98004:  |%s| %s\n", stored.hashtype.c_str(), name.c_str());
  const bool can_hash = stored.has_usable_hash() && tamlo_do_hash::knows(stored.algorithm());
  const FileComparison found = compare_file_to_entry(index_, name, entry, path, can_hash ? stored.algorithm() : "");
  // Counted before the result is known, so a file whose fragments differ also raises the expected
  // bytes.
  expected_bytes_ += entry.size;
  read_bytes_ += found.bytes_read;
  if (!found.equal) return false;
  return found.hexhash.empty() ? matches_stored_crc(path, stored, found)
                               : matches_stored_hash(path, entry.size, stored, found);
}

bool FolderComparison::matches_stored_hash(const std::string& path, int64_t size, const DecodedExtension& stored,
                                           const FileComparison& found) {
  print_debug2("49508: Check hash for %s\n", path.c_str());
  verified_bytes_ += size;
  if (found.hexhash == stored.hexhash) {
    ++very_same_;
    return true;
  }
  report_ += format_text("\nHASH %s NOT MATCH STORED %s vs FROM FILE %s ", stored.hashtype.c_str(),
                         stored.hexhash.c_str(), found.hexhash.c_str());
  report_.add_name(path);
  report_ += "\n";
  return false;
}

bool FolderComparison::matches_stored_crc(const std::string& path, const DecodedExtension& stored,
                                          const FileComparison& found) {
  const std::optional<uint32_t> crc = stored.crc32();
  // A missing CRC-32 is treated like a stored zero: the file passes on its fragments alone. The
  // dereference below is reached only with a nonzero value, so one is present.
  print_debug2(crc ? "98035: Check CRC-32 for %s\n" : "98057: No kelvarium check for %s\n", path.c_str());
  // Old records that changed only a file's attributes hold zero.
  if (crc.value_or(0) == 0 || *crc == found.crc32) return true;
  report_ += format_text("\nCRC-32 NOT MATCH STORED %s vs FROM FILE %08X ", stored.hexcrc32.c_str(), found.crc32);
  report_.add_name(path);
  report_ += "\n";
  return false;
}

void FolderComparison::count_same(const std::string& name) {
  ++same_;
  ++(is_folder_name(name) ? same_folders_ : same_files_);
}

void FolderComparison::report_row(char mark, const DTMap::value_type& item) {
  const auto& [name, entry] = item;
  // Folders add nothing, and a negative size counts as zero so that it cannot lower the total.
  if (!is_folder_name(name)) different_bytes_ += std::max<int64_t>(entry.size, 0);
  report_ += format_text("%c %s %19s ", mark, format_stored_date(entry.date, g_utc).c_str(),
                         format_thousands(entry.size).c_str());
  report_.add_name(shown_versioned_name(name, all_));
  report_ += "\n";
}

void FolderComparison::show_progress(size_t percent) {
  // The exchange stores the new percentage and yields the old one, so a line appears only on a
  // change. The SIZE_MAX start lets 0% through.
  if (g_noeta || std::exchange(shown_percent_, percent) == percent) return;
  print_message("97969: Done %02zu%% %10s of %10s, diff %s bytes so far\r", percent, format_size(read_bytes_).c_str(),
                format_size(disk_bytes_).c_str(), format_thousands(different_bytes_).c_str());
}

void FolderComparison::print_matches() const {
  print_count(same_, format_text("=  same (files %s and folders %s)", format_thousands(same_files_).c_str(),
                                 format_thousands(same_folders_).c_str())
                         .c_str());
  if (very_same_ == 0) return;
  const std::string verified = format_thousands(verified_bytes_);
  // Green needs both tests. A same file checked only by CRC-32 raises expected_bytes_ but not
  // verified_bytes_, and if it is empty, only the file counts reveal it.
  if (verified_bytes_ == expected_bytes_ && very_same_ == same_files_) {
    set_color_green();
    print_message("%08" PRId64 " == very same bytes %s AND same file count (VERY good)\n", very_same_,
                  verified.c_str());
  } else {
    set_color_yellow();
    print_message("%08" PRId64 " == very same files %19s\n", very_same_, verified.c_str());
    print_message("            expected        %19s\n", format_thousands(expected_bytes_).c_str());
    print_message("98114: ****** WARN something strange (hash checking)  *******\n");
    print_message("98115: ******      some file(s) stored without hash?  *******\n");
    print_message("98116: ******      hash does not match? unknown hash? *******\n");
  }
  reset_color();
}

int FolderComparison::print_differences() const {
  print_count(different_, "#different");
  print_count(external_files_, "+external (file missing in ZPAQ)");
  print_count(external_folders_, "+external (empty folders missing in ZPAQ?)");
  print_count(internal_, "-internal (file in ZPAQ but not on disk)");

  // Bytes decide before counts: a 5-byte file missing on one side gives 2, while an extra folder
  // or an empty file gives 1.
  const int status = different_bytes_ > 0 ? kStatusError : differences() > 0 ? kStatusWarning : kStatusOk;
  if (status == kStatusError) set_color_red();
  if (status == kStatusWarning) set_color_yellow();
  print_message("49635: Total different file size: %s bytes\n", format_thousands(different_bytes_).c_str());
  if (status == kStatusError) print_message("47452: use -verbose to get more details\n");
  if (status == kStatusWarning) print_message("98187: Files seems good, maybe folder mismatch? -verbose for details\n");
  reset_color();
  return status;
}

}  // namespace inspect
