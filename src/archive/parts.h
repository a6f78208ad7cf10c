#pragma once

// The files of a multipart archive. Its pattern, such as "a_???.zpaq", names the parts 1, 2, 3 and so on, and the
// stream is their concatenation up to the first missing number. A name without wildcards is its own only part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file found on disk.
struct FileEntry {
  std::string name;
  int64_t size = 0;
  int64_t attr = 0;
  int64_t date = 0;
};

// The name of the file that would be the next part if the digits that end this name were a part number, and the
// pattern of such parts: m_001.zpaq gives m_002.zpaq and m_???.zpaq. Nothing when the name does not end in digits.
struct NextNumbered {
  std::string name;
  std::string pattern;
};
std::optional<NextNumbered> next_numbered_name(std::string_view name);

// The parts of the stream, in order; none when the archive does not exist.
// Throws FileError when it cannot be told whether a part exists.
std::vector<FileEntry> find_parts(const std::string& pattern);

// The parts that a reader reads: those of find_parts and, when later numbers exist beyond the first missing one, those
// too, each missing number standing in as a part of no bytes, so that the versions behind a lost part can still be
// read. A part so far beyond the others that its number is not within reach of a hole is left out.
std::vector<FileEntry> find_stream_parts(const std::string& pattern);

// Whether the pattern yields `name` for some number; both are compared as they are spelled.
bool is_part_name(std::string_view pattern, std::string_view name);

// Every file of the pattern's folder that is named like a part, holes or not, in the order of the numbers.
std::vector<FileEntry> scan_jolly_candidates(const std::string& pattern);

// What a writer must know before it adds a part.
struct PartArray {
  std::vector<FileEntry> filenamearray;  // all that are named like parts
  std::vector<FileEntry> partarray;      // those before the first missing number
  int64_t total_size = 0;                // of `partarray`
  std::string lastpart;                  // empty without part 1
  std::string nextpart;                  // the first missing number's name; empty when the pattern has none left
  int64_t next_partinteger = 0;
  bool no_holes = true;  // no part lies beyond `nextpart`, where the stream ends
};

// Both leave the array empty for a name without wildcards. survey_parts takes the candidates of a listing;
// build_partarray lists the pattern's folder for them, once.
PartArray survey_parts(const std::string& pattern, std::vector<FileEntry> candidates);
PartArray build_partarray(const std::string& pattern);

// Says so when a part lies beyond the first missing number, as what follows would be lost unnoticed. Returns whether
// one does.
bool report_hole(const PartArray& parts);

// The parts of no bytes that a later part follows, whose content is lost. Only the last part may be empty: a writer
// that was stopped at once leaves it so. A backup's parts are left to testbackup.
std::vector<std::string> emptied_parts(const std::vector<FileEntry>& parts);
// Names each of them; returns their number.
int report_emptied_parts(const PartArray& parts);

// The highest number that the '?' of a pattern for -chunk can hold. Stops the run when there are more than nine.
int64_t highest_chunk_number(const std::string& pattern);

// Prints the reason, then throws it as a FileError.
[[noreturn]] void fail_to_open_part(const std::string& name, int error_number);
