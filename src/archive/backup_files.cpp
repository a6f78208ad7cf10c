/*
 * Builds and recognises the file names of a managed backup and collects its parts from the folder.
 * Everything rests on the fixed 14-character end of a part name, "_", eight digits and ".zpaq",
 * which is as long as the wildcard end of the pattern, so one can be swapped for the other by
 * length alone. build_backup_part_set ties it together: it scans by the pattern, lets survey_parts
 * put the result in order, then reports a hole and throws when no further part can be named.
 */
#include "archive/backup_files.h"

#include <algorithm>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace {

constexpr std::string_view kExtension = ".zpaq";
// Its length, 14, is also that of the end of a real part name; several functions below cut and
// compare by it.
constexpr std::string_view kPatternEnd = "_????????.zpaq";
constexpr size_t kDigits = 8;

// N, of a pattern or of a plain name.
std::string backup_stem(const std::string& mask) {
  const std::string name = extract_filename(mask);
  for (const std::string_view end : {kPatternEnd, kExtension}) {
    if (name.ends_with(end)) return name.substr(0, name.size() - end.size());
  }
  return name;
}

// The result is always false, so that a caller can report and return in one statement.
bool refuse(const char* reason, const std::string& name) {
  print_debug("%s |%s|\n", reason, name.c_str());
  return false;
}

}  // namespace

std::string backup_part_pattern(const std::string& name) {
  return containing_folder(name) + extract_name_noext(name) + std::string(kPatternEnd);
}

BackupCompanions backup_companions(const std::string& pattern, const std::optional<std::string>& index_folder) {
  const std::string folder = index_folder ? add_trailing_slash(*index_folder) : extract_path(pattern);
  const std::string base = folder + extract_name_noext(make_part_name(extract_filename(pattern), 0));
  return {.hash_list = base + "_backup.txt", .index = base + "_backup.index", .pid_file = base + ".pid"};
}

// The size is padded to 21 characters so that the columns behind it line up when the hashes and
// check texts are equally long.
std::string format_backup_list_line(const std::string& hash, const std::string& checktxt, int64_t size,
                                    const std::string& quick, const std::string& part) {
  return format_text("%s %s|[%21s] <%s> %s\r\n", lower_copy(hash).c_str(), checktxt.c_str(),
                     format_thousands(size).c_str(), quick.c_str(), part.c_str());
}

// "N_00000012.zpaq" gives 12. With seven digits, as in "N_0000012.zpaq", the 14th character from
// the end is the "N" and the result is -1.
int backup_part_number(const std::string& name) {
  const std::string end = take_right(extract_filename(name), kPatternEnd.size());
  if (end.size() < kPatternEnd.size()) {
    print_debug("84205: return -1 because size <14 |%s|\n", name.c_str());
    return -1;
  }
  if (end.front() != '_') {
    print_debug("84240: -14 is not '_' for |%s|\n", name.c_str());
    return -1;
  }
  const std::string digits = end.substr(1, kDigits);
  // This has to come before stoi, which throws on text that is no number. Eight digits give at
  // most 99,999,999, which fits an int.
  if (!std::ranges::all_of(digits, is_digit) || !end.ends_with(kExtension)) return -1;
  const int number = std::stoi(digits);
  print_debug3("84724: numerini |%s| int %s\n", digits.c_str(), format_thousands(number).c_str());
  return number;
}

std::string backup_of_part(const std::string& name) {
  if (backup_part_number(name) < 0) return "";
  // Part and pattern ends have the same length, so cutting 14 characters leaves the folder and N.
  return name.substr(0, name.size() - kPatternEnd.size()) + std::string(kPatternEnd);
}

bool multipart_name_matches(const std::string& name, const std::string& mask) {
  print_debug2("84250: i_partname |%s|  i_mask |%s|\n", name.c_str(), mask.c_str());
  if (name.empty()) return refuse("84250: partname empty", name);
  if (is_folder_name(name)) return refuse("84252: i_partname is a folder", name);
  if (!ends_with_nocase(name, kExtension)) return refuse("84256: partname not a .zpaq", name);
  const std::string file = extract_filename(name);
  if (file.size() < kPatternEnd.size()) return refuse("84265: partname too short of", name);
  const std::string stem = backup_stem(mask);
  if (stem.empty()) return refuse("84273: onlyfilename empty of mask", mask);
  // The exact length keeps apart backups whose names begin alike: for the stem "N",
  // "N2_00000001.zpaq" starts correctly but has 16 characters instead of 15. It also makes the
  // index in the next test valid.
  if (!file.starts_with(stem) || file.size() != stem.size() + kPatternEnd.size()) {
    print_debug("84280: cannot match |%s| in |%s|\n", stem.c_str(), file.c_str());
    return false;
  }
  if (file[stem.size()] != '_') return refuse("84287: char -14 not _ in", file);
  // Part 0 passes as well, since only negative numbers mean that the name is no part.
  if (backup_part_number(name) >= 0) return true;
  print_debug("84294: thepart <0 for %s\n", name.c_str());
  return false;
}

// Takes a plain name as well as a pattern, because the stem is cut out and the wildcard end put
// back.
std::vector<FileEntry> scan_backup_parts(const std::string& pattern) {
  print_debug3("84383: scan by   %s\n", containing_folder(pattern).c_str());
  print_debug3("84383: filename  %s\n", pattern.c_str());
  print_debug3("84384: onlyname  %s\n", backup_stem(pattern).c_str());
  std::vector<FileEntry> parts =
      scan_jolly_candidates(extract_path(pattern) + backup_stem(pattern) + std::string(kPatternEnd));
  print_debug("84316: scanned %s\n", format_thousands(std::ssize(parts)).c_str());
  print_debug2("84518: filenamearray size post %s\n", format_thousands(std::ssize(parts)).c_str());
  for (size_t i = 0; i < parts.size(); ++i) print_debug3("84527: filenamearray %08zu %s\n", i, parts[i].name.c_str());
  return parts;
}

BackupPartSet build_backup_part_set(const std::string& pattern) {
  // A name without wildcards is a single archive, so no folder is scanned and survey_parts gets no
  // candidates.
  if (!has_wildcards(pattern)) return survey_parts(pattern, {});
  std::vector<FileEntry> candidates = scan_backup_parts(pattern);
  print_naming({make_part_name(pattern, 0), pattern}, "61956: part0 %s i_filename %s\n",
               make_part_name(pattern, 0).c_str(), pattern.c_str());
  BackupPartSet parts = survey_parts(pattern, std::move(candidates));
  for (size_t i = 0; i < parts.partarray.size(); ++i) {
    print_debug2("61962: partname on %08zu %s\n", i + 1, parts.partarray[i].name.c_str());
    print_debug2("61928: pushing on partarray the partname %s\n", parts.partarray[i].name.c_str());
  }
  print_debug3("61990: filenamearraysize %08zu partname %08ld does not exists\n", parts.filenamearray.size(),
               parts.next_partinteger);
  if (!parts.filenamearray.empty()) {
    print_debug3("61995: last filenamearraysize %s\n", parts.filenamearray.back().name.c_str());
    print_debug3("61996: i-1                    %s\n", parts.lastpart.c_str());
  }
  report_hole(parts);
  // An empty nextpart means that no name is left for another part. The check comes after the hole
  // report, so that the user sees that message before the throw.
  if (parts.nextpart.empty()) engine::throw_engine_error("84285: too many archive parts");
  return parts;
}
