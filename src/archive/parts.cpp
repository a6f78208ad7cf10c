/*
 * Finds the numbered files that make up one archive. Counting up from 1 until a name is missing
 * gives the stream that a writer continues; listing the folder and turning names back into numbers
 * shows what lies beyond that gap. Readers get both merged into one list, with empty entries for
 * the missing numbers, while writers get a survey that keeps them apart and notes a hole. No state
 * is kept here between calls.
 */
#include "archive/parts.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <utility>

#include "archive/backup_files.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace {

constexpr int kMaxChunkDigits = 9;

// Only a name that is surely absent gives nothing. Any other failure of stat, such as a folder
// that may not be searched, is thrown, because taking it for a missing part would end the stream
// early.
std::optional<FileEntry> examine(const std::string& name) {
  struct stat status {};
  if (stat(name.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw FileError("examine", name, errno);
  }
  const FileInfo info = file_info_of(status);
  return FileEntry{name, info.size, info.attr, info.date};
}

// The number for which the pattern yields this name; 0 when there is none.
int64_t part_number(std::string_view pattern, std::string_view name) {
  if (name.size() < pattern.size()) return 0;
  std::string digits;
  size_t surplus = name.size() - pattern.size();  // it belongs to the last '*'
  size_t end = name.size();
  // Reads both strings from the right. With a_*.zpaq and a_123.zpaq the surplus is 2, so the '*'
  // covers three characters and the digits are 123. Literal characters are not compared here;
  // rebuilding the name at the end does that.
  for (size_t i = pattern.size(); i-- > 0;) {
    const size_t width = pattern[i] == '*' ? 1 + std::exchange(surplus, 0) : 1;
    end -= width;
    if (pattern[i] == '*' || pattern[i] == '?') digits.insert(0, name.substr(end, width));
  }
  const int64_t number = leading_number(digits);
  return number > 0 && make_part_name(pattern, number) == name ? number : 0;
}

// A name without wildcards runs out after part 1.
bool has_number(const std::string& pattern, int64_t number) {
  // The pattern has run out once a number gets the same name as 0. Without this test find_parts
  // would add the one file of a plain name for ever.
  return number == 1 || make_part_name(pattern, number) != make_part_name(pattern, 0);
}

void trace_entries(const char* label, const std::vector<FileEntry>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) print_debug3("%s %08zu %s\n", label, i, entries[i].name.c_str());
}

}  // namespace

std::vector<FileEntry> find_parts(const std::string& pattern) {
  std::vector<FileEntry> parts;
  for (int64_t number = 1; has_number(pattern, number); ++number) {
    std::optional<FileEntry> part = examine(make_part_name(pattern, number));
    if (!part) break;
    parts.push_back(std::move(*part));
  }
  return parts;
}

std::optional<NextNumbered> next_numbered_name(std::string_view name) {
  const size_t folder_end = name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1;
  const size_t dot = name.rfind('.');
  // A dot in a folder's name does not begin an extension: for v1.2/m_001 the digits end where the
  // name ends.
  size_t end = dot == std::string_view::npos || dot < folder_end ? name.size() : dot;
  const size_t digits_end = end;
  while (end > folder_end && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  if (end == digits_end) return std::nullopt;
  NextNumbered next{std::string(name), std::string(name)};
  bool carries = true;
  for (size_t i = digits_end; i-- > end;) {
    next.pattern[i] = '?';
    // Adds one from the last digit on: m_199 turns both nines into 0, then 1 into 2, and gives
    // m_200. Digits left of where the carry stops are kept, but still become '?' in the pattern.
    if (!std::exchange(carries, carries && next.name[i] == '9')) continue;
    next.name[i] = next.name[i] == '9' ? '0' : static_cast<char>(next.name[i] + 1);
  }
  // All digits were nines, so the next number would need one digit more than the pattern has.
  if (carries) return std::nullopt;
  return next;
}

std::vector<FileEntry> find_stream_parts(const std::string& pattern) {
  constexpr int64_t kLongestHole = 1000;  // missing numbers in a row
  std::vector<FileEntry> parts = find_parts(pattern);
  if (!has_wildcards(pattern)) return parts;
  // Only the names are listed: a part is examined only if it lies beyond a hole.
  const std::string folder = extract_path(pattern);
  std::vector<int64_t> later_numbers;
  for (const std::string& name : list_folder(containing_folder(pattern)).value_or(std::vector<std::string>{})) {
    const int64_t number = part_number(pattern, folder + name);
    // The first missing number is left out as well, since find_parts has just failed to find it.
    if (number > std::ssize(parts) + 1) later_numbers.push_back(number);
  }
  std::ranges::sort(later_numbers);
  for (const int64_t number : later_numbers) {
    // Measured from the parts gathered so far. After parts 1 to 3, number 1003 is still taken and
    // 1004 is not; as the numbers are sorted, the rest lie farther away still.
    if (number - std::ssize(parts) > kLongestHole) break;
    const std::string name = make_part_name(pattern, number);
    std::optional<FileEntry> part = examine(name);
    // A file may have vanished since the listing, and a folder can bear a part's name; neither
    // closes the hole.
    if (!part || direxists(name)) continue;
    while (std::ssize(parts) + 1 < number) parts.push_back({make_part_name(pattern, std::ssize(parts) + 1)});
    parts.push_back(std::move(*part));
  }
  return parts;
}

bool is_part_name(std::string_view pattern, std::string_view name) { return part_number(pattern, name) > 0; }

std::vector<FileEntry> scan_jolly_candidates(const std::string& pattern) {
  const std::string folder = extract_path(pattern);
  const std::vector<std::string> names = list_folder(containing_folder(pattern)).value_or(std::vector<std::string>{});
  // Sorted by number, not by spelling: with a '*' pattern, a_10 would otherwise come before a_2.
  std::map<int64_t, FileEntry> by_number;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string name = folder + names[i];
    print_debug3("38763: candidate %08zu %s\n", i, name.c_str());
    const int64_t number = part_number(pattern, name);
    if (number == 0 || direxists(name)) {
      print_debug2("38296: Not jolly part %s\n", name.c_str());
      continue;
    }
    print_debug3("38773: jolly match filename %s candidate %08zu %s\n", pattern.c_str(), i, name.c_str());
    if (std::optional<FileEntry> part = examine(name)) {
      print_debug3("38291: added %s\n", name.c_str());
      by_number.emplace(number, std::move(*part));
    }
  }
  std::vector<FileEntry> candidates;
  for (auto& [number, part] : by_number) candidates.push_back(std::move(part));
  trace_entries("38307: filenamearray", candidates);
  return candidates;
}

PartArray survey_parts(const std::string& pattern, std::vector<FileEntry> candidates) {
  PartArray parts;
  if (pattern.empty()) print_message("84400: multipartfilename is empty\n");
  if (!has_wildcards(pattern)) return parts;

  parts.filenamearray = std::move(candidates);
  parts.partarray = find_parts(pattern);
  for (const FileEntry& part : parts.partarray) parts.total_size += part.size;
  if (!parts.partarray.empty()) parts.lastpart = parts.partarray.back().name;
  parts.next_partinteger = std::ssize(parts.partarray) + 1;
  if (has_number(pattern, parts.next_partinteger)) parts.nextpart = make_part_name(pattern, parts.next_partinteger);

  // With parts 1, 2 and 4 on disk, partarray holds two, next_partinteger is 3, and candidate 4
  // marks the hole. A name foreign to the pattern has number 0 and is passed over.
  for (const FileEntry& candidate : parts.filenamearray) {
    if (part_number(pattern, candidate.name) < parts.next_partinteger) continue;
    parts.no_holes = false;
    print_debug2("84493: Filename not matched %s\n", candidate.name.c_str());
  }
  return parts;
}

PartArray build_partarray(const std::string& pattern) {
  PartArray parts = survey_parts(pattern, scan_jolly_candidates(pattern));
  print_debug3("38691: filenamearraysize %08zu partname %08ld does not exists\n", parts.filenamearray.size(),
               parts.next_partinteger);
  if (!parts.filenamearray.empty()) {
    print_debug3("39693: last filenamearraysize %s\n", parts.filenamearray.back().name.c_str());
    print_debug3("39695: i-1                    %s\n", parts.lastpart.c_str());
  }
  trace_entries("38738: filenamearray", parts.filenamearray);
  trace_entries("38740: partarray", parts.partarray);
  return parts;
}

bool report_hole(const PartArray& parts) {
  if (!parts.no_holes) print_notice("38716: [2] AT LEAST ONE HOLE DETECTED! <<%s>>\n", parts.nextpart.c_str());
  return !parts.no_holes;
}

std::vector<std::string> emptied_parts(const std::vector<FileEntry>& parts) {
  std::vector<std::string> names;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty vector.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // A backup's user fills a hole so; its hash list, which testbackup reads, tells such parts from emptied ones.
    if (parts[i].size == 0 && backup_part_number(parts[i].name) < 0) names.push_back(parts[i].name);
  }
  return names;
}

int report_emptied_parts(const PartArray& parts) {
  // partarray ends before the first missing number, so empty files beyond a hole are not counted
  // here.
  const std::vector<std::string> names = emptied_parts(parts.partarray);
  for (const std::string& name : names)
    print_notice("38717: %s is empty, but a later part follows: what it held is lost\n", name.c_str());
  return static_cast<int>(names.size());
}

int64_t highest_chunk_number(const std::string& pattern) {
  const int digits = static_cast<int>(std::ranges::count(pattern, '?'));
  if (digits > kMaxChunkDigits) {
    print_message("38270: too many jolly '?' (max 9), founded %d in %s\n", digits, pattern.c_str());
    stop_with_failure();
  }
  // Three '?' give 1000 - 1 = 999, nine give 999,999,999, and a pattern without any gives 0.
  int64_t numbers = 1;
  for (int i = 0; i < digits; ++i) numbers *= 10;
  return numbers - 1;
}

void fail_to_open_part(const std::string& name, int error_number) {
  // print_os_error is handed no error number, so errno, which calls since the failure may have
  // changed, is set back first.
  errno = error_number;
  print_os_error("11896", name);
  throw FileError("open", name, error_number);
}
