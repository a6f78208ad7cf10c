/*
 * Reads md5sum lines, keeps those that name a numbered part of the backup, looks each up by bare
 * file name among the listed parts and counts the outcomes in a Tally. Those counts alone decide
 * the result, so a line dropped while parsing or filtering has no say in it.
 */
#include "backup/checksum_file.h"

#include <map>
#include <optional>

#include "archive/backup_files.h"
#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "options/options.h"

namespace backup {
namespace {

constexpr size_t kHashDigits = 32;

struct Checksum {
  std::string hash;
  std::string name;
};

struct Tally {
  int64_t entries = 0;
  int64_t found = 0;
  int64_t equal = 0;
  int64_t different = 0;
  int64_t not_found = 0;

  // Every term is needed. If one of two names is missing and the other is listed twice, found
  // equals entries at 2, and only not_found gives it away. No term for different is needed, since
  // equal == found already makes it zero.
  bool is_good() const { return entries > 0 && found == entries && equal == found && not_found == 0; }
};

std::optional<Checksum> parse_checksum(std::string_view line) {
  std::string hash = leading_hex(line);
  // A longer run of hex digits is refused too, not cut to size, and such a line is dropped without
  // a message.
  if (hash.size() != kHashDigits) return std::nullopt;
  line.remove_prefix(kHashDigits);
  if (!line.starts_with(' ')) {
    print_message("85164: no space after hash\n");
    return std::nullopt;
  }
  // md5sum marks text mode with a second blank, and binary mode with '*'.
  line.remove_prefix(line.starts_with("  ") || line.starts_with(" *") ? 2 : 1);
  // Forward slashes let the file name be split off a path that was written with backslashes.
  return Checksum{std::move(hash), to_forward_slashes(line)};
}

std::vector<Checksum> checksums_of_parts(const std::vector<std::string>& lines, const std::string& pattern) {
  std::vector<Checksum> checksums;
  for (size_t i = 0; i < lines.size(); ++i) {
    print_debug3("85135: %08zu %s\n", i, lines[i].c_str());
    std::optional<Checksum> checksum = parse_checksum(lines[i]);
    // Lines about other files are skipped, not counted as missing. If none is left, entries stays
    // 0 and the comparison fails.
    if (checksum && multipart_name_matches(checksum->name, pattern) && backup_part_number(checksum->name) > 0) {
      checksums.push_back(std::move(*checksum));
    }
  }
  return checksums;
}

bool report_match(const std::string& file, const std::string& hash, const std::string& listed_hash) {
  print_verbose("85204: EUREKA : ");
  if (hash == listed_hash) {
    print_verbose("87584: HASH MATCH <<%s>>\n", file.c_str());
  } else {
    print_verbose("87590: HASH DIFFERS %s %s <<%s>>\n", hash.c_str(), listed_hash.c_str(), file.c_str());
  }
  return hash == listed_hash;
}

// Goes through the checksum file's names, so a listed part that the file leaves out is not counted
// at all.
Tally compare(const std::vector<Checksum>& checksums, const std::vector<ListedPart>& parts) {
  std::map<std::string, std::vector<std::string>> listed_hashes;
  // The folder is dropped on both sides, because a copy may lie under another path. A name listed
  // more than once keeps all its hashes.
  for (const ListedPart& part : parts) listed_hashes[extract_filename(part.name)].push_back(part.hash);

  Tally tally;
  for (const auto& [hash, name] : checksums) {
    // The entry is counted inside this argument: removing the message would leave entries at 0 and
    // fail every comparison. The printed number starts at 0.
    print_verbose("%08ld |%s| |%s|\n", tally.entries++, hash.c_str(), name.c_str());
    const std::string file = extract_filename(name);
    const auto listed = listed_hashes.find(file);
    if (listed == listed_hashes.end()) {
      print_naming({file}, "85231: Cannot find %s\n", file.c_str());
      ++tally.not_found;
      continue;
    }
    // Each listed hash counts by itself, so a part listed twice adds 2 to found for one entry,
    // which is_good() rejects.
    for (const std::string& listed_hash : listed->second) {
      ++tally.found;
      ++(report_match(file, hash, listed_hash) ? tally.equal : tally.different);
    }
  }
  return tally;
}

void print_tally(const Tally& tally) {
  const auto verdict = [](bool good) { return good ? "THIS IS GOOD" : "NOT GOOD!"; };
  // The test for entries matters here: with nothing to compare, 0 equals 0 and the three verdicts
  // below all read as good.
  print_message("85212: %8s vs exp %8s : %s\n", format_thousands(tally.found).c_str(),
                format_thousands(tally.entries).c_str(), verdict(tally.entries > 0 && tally.found == tally.entries));
  print_message("85231: HASH OK     %12s : %s\n", format_thousands(tally.equal).c_str(),
                verdict(tally.equal == tally.found));
  print_message("85231: HASH DIFFERS %11s : %s\n", format_thousands(tally.different).c_str(),
                verdict(tally.different == 0));
  print_message("85231: NOT FOUND   %12s : %s\n", format_thousands(tally.not_found).c_str(),
                verdict(tally.not_found == 0));
}

}  // namespace

bool agrees_with_checksum_file(const std::vector<ListedPart>& parts, const std::string& pattern,
                               const std::string& path) {
  print_separator('*');
  print_message("85139: COMPARING CHECKTXT HASHES VS INDEX TXT\n");
  if (!fileexists(path)) {
    print_naming({path}, "85072: checksum file not found %s\n", path.c_str());
    return false;
  }
  const std::optional<std::vector<std::string>> lines = readfiletoarray(path, Keeper::kRun);
  if (!lines) {
    print_message("85129: I quit, cannot read to array!\n");
    return false;
  }
  const Tally tally = compare(checksums_of_parts(*lines, pattern), parts);
  // Printed before the verdict is acted on, so a failed comparison shows its counts as well.
  print_tally(tally);
  if (!tally.is_good()) {
    print_message("85234: Something is wrong, exit (use -verbose or - debug)\n");
    return false;
  }
  print_separator('!');
  return true;
}

}  // namespace backup
