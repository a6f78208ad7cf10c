/*
 * Hashes archives afresh and compares the result with the digest kept in a small text file beside
 * each of them. There are two ways in: check_against_checktxt handles one file and its checktxt,
 * test_archives_against_txt handles many archives found by name or wildcard. Both derive the
 * companion's name from the archive's, read the expected digest first and hash the archive only if
 * that worked. In the second way a bad archive does not stop the others, and the worst status
 * becomes the result.
 */
#include "filetools/hashlists/companion_checks.h"

#include <algorithm>
#include <optional>
#include <set>

#include "archive/companion_text.h"
#include "filetools/last_piece.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/text.h"
#include "hash/file_hash.h"
#include "options/options.h"

namespace hashlists {
namespace {

// Both limits are themselves allowed: files of 64 and of 1000 bytes pass.
constexpr int64_t kSmallestChecktxt = 64;
constexpr int64_t kLargestChecktxt = 1000;
constexpr const char* kChecktxtSuffix = "_md5.txt";

// The suffix replaces the extension: d/a.zpaq with _md5.txt gives d/a_md5.txt.
std::string companion_of(const std::string& archive, const char* suffix) {
  return extract_path(archive) + extract_name_noext(archive) + suffix;
}

tamlo_do_hash checktxt_hasher() { return tamlo_do_hash::from_id(g_backupxxh3 ? kHashXxh3 : kHashMd5); }

// `sum -checktxt`

std::string resolve_last_piece(const std::string& name, const char* heading) {
  // Only a question mark asks for the search; other names come back unchanged and without a
  // message.
  if (!contains(name, "?")) return name;
  std::string piece = find_last_piece(name).path;
  print_message("%s |%s|\n", heading, piece.c_str());
  return piece;
}

struct Checktxt {
  std::string digest;
  std::string stored_name;
};

// Splits the text at the first character that is neither digit nor letter, skips that one, and
// takes the name up to the next bar. From ab12|data.zpaq|x come ab12 and data.zpaq; without a
// second bar the whole rest is the name.
Checktxt parse_checktxt(std::string_view text) {
  const size_t digest_size =
      std::ranges::find_if_not(text, [](char c) { return is_digit(c) || is_letter(c); }) - text.begin();
  // The minimum matters when the text is all digest: for ab12 the start would be 5 in a text of 4,
  // and substr throws beyond the end. Held at 4 it yields an empty name.
  const std::string_view rest = text.substr(std::min(digest_size + 1, text.size()));
  return {std::string(text.substr(0, digest_size)), std::string(rest.substr(0, rest.find('|')))};
}

// Nothing, after a message, when the file cannot be a checktxt.
std::optional<Checktxt> read_checktxt(const std::string& path) {
  File file = freadopen(path);
  if (!file) {
    print_message("\n");
    print_message("37885: ERR <%s> kind %s\n", path.c_str(), "1");
    return std::nullopt;
  }
  // The size is checked before the content is read, so a large file named by mistake is not loaded
  // into memory.
  if (const int64_t size = file.size(); size < kSmallestChecktxt || size > kLargestChecktxt) {
    print_message(size > kLargestChecktxt ? "37878: The -checktxt file seems way too big %s\n"
                                          : "37884: The -checktxt file seems too small %s\n",
                  format_thousands(size).c_str());
    return std::nullopt;
  }
  const std::string text = file.read_to_end();
  print_debug3("37914: Readed %zu\n", text.size());
  return parse_checktxt(text);
}

// The two file names are printed for the reader to compare; the digest alone decides the result.
int compare_with_checktxt(const std::string& path, const Checktxt& expected) {
  print_message("65453: MD5 hash from checktxt |%s| %s\n", expected.digest.c_str(), expected.stored_name.c_str());
  print_debug3("64742: filehash on %s\n", path.c_str());
  HashProgress progress(now_ms(), prendidimensionefile(path));
  const std::string digest = filehash(checktxt_hasher(), path, &progress).digest;
  print_message("65476: MD5 recalculated       |%s| %s\n", digest.c_str(), path.c_str());
  // The suffix goes first, then any extension, then the case: Data_md5.txt is shown as data.
  print_message("65486: Filename in checktxt   |%s|\n",
                lower_copy(extract_name_noext(replace_first(expected.stored_name, kChecktxtSuffix, ""))).c_str());
  print_message("65491: Filename to test       |%s|\n", lower_copy(extract_name_noext(path)).c_str());
  print_separator('-');
  // An empty digest means that the file could not be hashed. Without this test it would match a
  // checktxt from which no digest could be parsed either.
  if (!digest.empty() && equals_nocase(digest, expected.digest)) {
    print_message("65506: MD5 matched\n");
    return kStatusOk;
  }
  print_message("65501: ****  ERROR: FILE DOES NOT MATCH WITH THE CHECKSUM  ****\n");
  print_message("65502: ****               THIS IS VERY BAD                 ****\n");
  print_message("\n\n");
  return kStatusError;
}

// `versum -checktxt` and `-fasttxt`

void add_matching_archives(const std::string& pattern, std::set<std::string>& archives) {
  const std::string extension = extract_extension(pattern);
  print_message("66136: Searching for jolly archive(s) in <<%s>> for extension <<%s>>\n", pattern.c_str(),
                extension.c_str());
  print_debug("66145: running on NIX\n");
  const std::vector<std::string> names =
      list_files_by_extension(containing_folder(pattern), extension, /*full_path=*/false);
  print_debug3("66149: candidate %s with pattern %s\n", format_thousands(std::ssize(names)).c_str(), pattern.c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    // The listing gives bare names, so the pattern's own path is put in front; otherwise a pattern
    // with a folder in it could not match.
    const std::string candidate = extract_path(pattern) + names[i];
    print_debug3("66154: filename %08zu %s\n", i, candidate.c_str());
    if (match_wildcard(pattern, candidate)) {
      print_debug3("66160: matched <<%s<<\n", candidate.c_str());
      archives.insert(candidate);
    } else {
      print_debug3("66175: DISCARDED %s in %s\n", pattern.c_str(), candidate.c_str());
    }
  }
  if (archives.empty()) print_message("66186: no archive founded => quit\n");
}

// The set keeps an archive that several patterns name from being tested twice, and puts the
// archives in name order. A name without wildcards goes in without a look at the disk.
std::set<std::string> find_archives_by_wildcard(const std::vector<std::string>& patterns) {
  std::set<std::string> archives;
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) {
      print_message("66126: fullarchive empty\n");
    } else if (has_wildcards(pattern)) {
      add_matching_archives(pattern, archives);
    } else {
      print_debug2("66138: no wildcard => singlefile\n");
      archives.insert(pattern);
    }
  }
  return archives;
}

// The path returned need not exist: when neither MD5 form is there, the .md5 name comes back and
// the caller reports it as missing.
std::string find_companion(const std::string& archive) {
  if (g_fasttxt) return companion_of(archive, "_crc32.txt");
  const std::string usual = companion_of(archive, kChecktxtSuffix);
  return is_regular_file(usual) ? usual : companion_of(archive, ".md5");
}

// Nothing, after a message, when the companion is ruined.
std::optional<std::string> read_expected_digest(const std::string& companion) {
  // With g_fasttxt the digest stands on the second line and has 8 hex digits, the 32 bits of a
  // CRC-32. Otherwise it stands on the first line with 32 digits, the 128 bits of an MD5.
  const size_t line_index = g_fasttxt ? 1 : 0;
  const size_t width = g_fasttxt ? 8 : 32;
  const auto lines = readfiletoarray(companion);
  if (!lines) {
    print_message("66267: Guru readfiletoarray %s\n", companion.c_str());
    return std::nullopt;
  }
  if (lines->size() <= line_index) {
    print_message("66270: checktxtlines.size %zu <= %zu\n", lines->size(), line_index);
    return std::nullopt;
  }
  const std::string& line = (*lines)[line_index];
  const std::string digest = leading_hex(line);
  print_debug3("90651: firstline   |%s|\n", line.c_str());
  print_debug3("90653: hashfromtxt |%s|\n", digest.c_str());
  if (digest.size() != width) {
    print_message("66370: hash size %zu != %zu %s\n", digest.size(), width, line.c_str());
    return std::nullopt;
  }
  // The quick digest follows the CRC-32 on the same line, so the first 8 characters are cut off
  // and the spaces trimmed. The width test above ensures that the line is long enough for the cut.
  // The length of this second digest is not checked, but an empty one cannot match, because
  // test_archive turns away an empty result before comparing.
  return g_fasttxt && g_quick ? leading_hex(trim_spaces(line.substr(width))) : digest;
}

// A missing companion is a warning, as nothing speaks against the archive. A companion that cannot
// be used, an archive that cannot be hashed and a digest that differs are errors.
int test_archive(const std::string& archive, const tamlo_do_hash& hasher, HashProgress& progress) {
  const std::string companion = find_companion(archive);
  if (!is_regular_file(companion)) {
    print_message("66240: WARN for file %s missing %s\n", archive.c_str(), companion.c_str());
    return kStatusWarning;
  }
  const char* const algorithm = hasher.name().c_str();
  print_verbose("66240: Getting %s on %s\n", algorithm, archive.c_str());
  const std::optional<std::string> expected = read_expected_digest(companion);
  if (!expected) return kStatusError;

  print_debug3("88303: filehash on %s\n", archive.c_str());
  const std::string digest = filehash(hasher, archive, &progress).digest;
  print_separator(' ');
  print_message("\r");
  if (digest.empty()) {
    print_message("66254: guru doing hash on %s\n", archive.c_str());
    return kStatusError;
  }
  print_debug3("66248: %s: %s %s for file %s\n", algorithm, digest.c_str(), expected->c_str(), archive.c_str());
  print_message("66323: ");
  if (equals_nocase(digest, *expected)) {
    // A quick hash covers samples of the file, so a match gets a weaker message than OK.
    if (hasher.number() == kHashQuick) {
      print_message("88917: same samples (QUICK, not every byte): %s\n", archive.c_str());
    } else {
      print_message("88916: OK %s: %s\n", algorithm, archive.c_str());
    }
    return kStatusOk;
  }
  print_message("88928: ERROR: reloaded %s vs txt %s %s\n", digest.c_str(), expected->c_str(), archive.c_str());
  return kStatusError;
}

void print_totals(const std::vector<int>& statuses) {
  const auto count_of = [&](int status) { return format_thousands(std::ranges::count(statuses, status)); };
  print_separator('=');
  print_message("66356: TOTAL  %9s\n", format_thousands(std::ssize(statuses)).c_str());
  print_message("66357: OK     %9s\n", count_of(kStatusOk).c_str());
  print_message("66358: WARN   %9s\n", count_of(kStatusWarning).c_str());
  print_message("66359: ERROR  %9s\n", count_of(kStatusError).c_str());
}

// Needs at least one archive, because the maximum of an empty list is undefined;
// test_archives_against_txt returns before that.
int test_archives(const std::set<std::string>& archives, const tamlo_do_hash& hasher) {
  int64_t bytes = 0;
  for (const std::string& archive : archives) bytes += prendidimensionefile(archive);
  print_message("87163: Bytes to be checked %s (%s) in files %s\n", format_thousands(bytes).c_str(),
                format_size(bytes).c_str(), format_thousands(std::ssize(archives)).c_str());
  // One progress serves all archives, so it is set up with their total size and handed on from
  // file to file.
  HashProgress progress(now_ms(), bytes);
  std::vector<int> statuses;
  for (const std::string& archive : archives) statuses.push_back(test_archive(archive, hasher, progress));
  print_totals(statuses);
  return std::ranges::max(statuses);
}

}  // namespace

int check_against_checktxt(const std::vector<std::string>& files, const std::string& checktxt) {
  if (files.size() != 1) {
    print_message("37871: You need exactly ONE file to be checked\n");
    return kStatusError;
  }
  const std::string path = resolve_last_piece(files.front(), "60648: the lastzpaq");
  if (!is_regular_file(path)) {
    print_message("37876: Abort, the first file does not exists\n");
    return kStatusError;
  }
  // The bare value .txt stands for the default companion beside the archive. Anything else is
  // taken as a path, in which a question mark asks for the last piece.
  const std::string companion =
      checktxt == ".txt" ? companion_of(path, kChecktxtSuffix) : resolve_last_piece(checktxt, "60672: The lasttxt");
  if (!is_regular_file(companion)) {
    print_message("37871: Abort, -checktxt %s does not exists\n", companion.c_str());
    return kStatusError;
  }
  print_message("65411: Checking MD5 (because of -checktxt) on %s\n", companion.c_str());
  const std::optional<Checktxt> expected = read_checktxt(companion);
  return expected ? compare_with_checktxt(path, *expected) : kStatusError;
}

int test_archives_against_txt(const std::vector<std::string>& patterns) {
  // Each option calls for another hash and another companion, so the two together are refused
  // before any search.
  if (g_checktxt && g_fasttxt) {
    print_message("87118: Confused by -checktxt and -fasttxt\n");
    return kStatusError;
  }
  // g_quick has a say only without g_checktxt. The hasher chosen here must fit the digest that
  // read_expected_digest picks from the same switches.
  const tamlo_do_hash hasher =
      g_checktxt ? checktxt_hasher() : tamlo_do_hash::from_id(g_quick ? kHashQuick : kHashCrc32);
  if (g_checktxt) print_message("66265: Test MD5 hashes of .zpaq against _md5.txt\n");
  if (g_fasttxt) print_message("66764: Test %s of .zpaq against _crc32.txt \n", hasher.name().c_str());
  const std::set<std::string> archives = find_archives_by_wildcard(patterns);
  if (archives.empty()) {
    print_message("66282: Nothing to do (wrong file selection?)\n");
    return kStatusWarning;
  }
  if (hasher.number() == kHashQuick) note_partial_comparison("samples");
  return test_archives(archives, hasher);
}

}  // namespace hashlists
