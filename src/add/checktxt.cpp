/*
 * Hashes a finished archive part and records the digest, both in a checksum file of its own and in
 * the hash list of a backup. record_output_hash does this for the file just written, while
 * is_last_part_unlisted and list_last_part make up for a run that ended before its part was
 * listed. Both ways lead to extend_backup_list, which starts the list when it is missing or empty,
 * checks its header and appends a line. A failed hash or write prints a message and throws
 * Stopped.
 */
#include "add/checktxt.h"

#include <algorithm>

#include "add/stopped.h"
#include "archive/companion_text.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "hash/file_hash.h"

namespace add {
namespace {

// Keeps the digest together with the algorithm that made it, so that extend_backup_list can tell
// whether it fits the list.
struct PartHash {
  std::string type;
  std::string digest;
};

// The message is printed here because Stopped is thrown without any detail.
[[noreturn]] void stop(const std::string& message) {
  print_message("%s\n", message.c_str());
  throw Stopped{};
}

PartHash hash_part(const std::string& part, const std::string& type, const char* trace) {
  print_debug2("%s %s\n", trace, part.c_str());
  HashProgress progress(now_ms(), type == "QUICK" ? 0 : prendidimensionefile(part));
  PartHash hash{type, filehash(tamlo_do_hash::from_name(type), part, &progress).digest};
  // An empty digest means that the hashing failed. Stopping here keeps a blank digest out of the
  // checksum file and the list.
  if (hash.digest.empty()) stop("61437: Guru calculating " + type + " hash for <<" + part + ">>");
  return hash;
}

void write_checktxt(const std::string& name, const std::string& part, const PartHash& hash) {
  const std::string line = format_text("%s %s|[%21s] %s", lower_copy(hash.digest).c_str(), name.c_str(),
                                       format_thousands(prendidimensionefile(part)).c_str(), part.c_str());
  if (!write_text_file(name, line, TextMode::kReplace)) stop("44206: cannot write on " + name);
  print_verbose("44214: %s: checksum file done\n", hash.type.c_str());
}

// A run that dies or fills the disk as it creates the list leaves it empty.
bool is_begun(const std::string& list) { return fileexists(list) && prendidimensionefile(list) != 0; }

void start_backup_list(const std::string& list, const std::string& pattern, const std::string& type) {
  print_verbose("61376: Creating backup txt ");
  print_raw(list + "\n");
  // The type needs a bar on both sides, because hash_type_of_list searches the header for "|XXH3|"
  // and "|MD5|".
  const std::string header =
      std::string(kBackupListSignature) + "1|" + type + "|" + format_date(now_decimal_date()) + "|" + pattern + "\n";
  if (!write_text_file(list, header, TextMode::kReplace)) stop("61383: Cannot write on backupfile");
}

// All lines of a list use the algorithm that its header names.
std::string hash_type_of_list(const std::string& list) {
  const std::string header = read_first_line(list);
  const bool names_xxh3 = contains(header, "|XXH3|");
  const bool names_md5 = contains(header, "|MD5|");
  if (names_xxh3) print_message("62319: Enabling XXH3 (in write) hasher\n");
  if (names_md5) print_message("62325: Enabling MD5 (in write) hasher\n");
  // A header that names both algorithms, or neither, counts as MD5.
  return names_xxh3 && !names_md5 ? "XXH3" : "MD5";
}

void extend_backup_list(const Destination& destination, const std::string& part, const std::string& checktxt,
                        PartHash hash) {
  const std::string& list = destination.backup->hash_list;
  print_verbose("61467: Doing backup stuff\n");
  if (!is_begun(list)) start_backup_list(list, destination.pattern, hash.type);
  // A list that was just started passes this check too. A file with another first line is refused
  // before anything is appended to it.
  if (!check_first_line(list, kBackupListSignature)) stop("61431: Does not seems a kelvarium's backup");
  print_naming({list}, "61367: Updating backup txt %s\n", list.c_str());

  const std::string quick = hash_part(part, "QUICK", "63808: filehash on").digest;
  // The list may have been begun with the other algorithm. If this run chose XXH3 and the header
  // says MD5, the part is read again for an MD5 digest, so that the list stays uniform.
  if (const std::string type = hash_type_of_list(list); type != hash.type) {
    print_message("62336: Rebuilding %s on %s\n", type.c_str(), part.c_str());
    hash = hash_part(part, type, "63856: filehash on");
  }
  const std::string line = format_backup_list_line(hash.digest, checktxt, prendidimensionefile(part), quick, part);
  if (!write_text_file(list, line, TextMode::kAppend)) stop("61403: Cannot append on backupfile");
}

// A missing list is taken for lost, unless this part would have begun it.
bool awaits_line(const std::string& list, const std::string& part) {
  if (!is_begun(list)) return backup_part_number(part) == 1;
  const std::optional<std::vector<std::string>> lines = readfiletoarray(list, Keeper::kRun);
  // A list that cannot be read, or that lacks the signature, is not reported as awaiting a line.
  // The test for no lines must come before front() and begin() + 1.
  if (!lines || lines->empty() || !contains(lines->front(), kBackupListSignature)) return false;
  const std::string file = extract_filename(part);
  // The search skips the header and compares only the file name, so a line written under another
  // folder still counts.
  return std::none_of(lines->begin() + 1, lines->end(), [&](const std::string& line) { return line.ends_with(file); });
}

std::string chosen_type() { return g_backupxxh3 ? "XXH3" : "MD5"; }

}  // namespace

void record_output_hash(const Destination& destination, const std::string& checktxt) {
  const std::string& part = destination.arcname;
  // Without a checksum file or a backup nobody wants the digest, so the part is not read at all.
  if ((checktxt.empty() && !destination.backup) || !fileexists(part)) return;
  const std::string type = chosen_type();
  print_naming({part}, "64169: Creating %s check txt on %s\n", type.c_str(), part.c_str());
  const PartHash hash = hash_part(part, type, "63744: filehash on");
  print_message("\n");
  NamingText line;
  line += hash.digest + " final " + type + ": ";
  line.add_name(part);
  line += "\n";
  line.print();
  // The checksum file keeps the digest of the chosen type even when the list needs another,
  // because extend_backup_list replaces only its own copy.
  if (!checktxt.empty()) write_checktxt(checktxt, part, hash);
  if (destination.backup) extend_backup_list(destination, part, checktxt, hash);
}

bool is_last_part_unlisted(const Destination& destination) {
  const std::string part = make_part_name(destination.pattern, destination.parts);
  // Reads destination.backup unconditionally, so it must be set. An empty or absent part never
  // awaits a line.
  return prendidimensionefile(part) > 0 && awaits_line(destination.backup->hash_list, part);
}

void list_last_part(const Destination& destination) {
  const std::string part = make_part_name(destination.pattern, destination.parts);
  print_message("61470: The last backup ended before it listed %s\n", part.c_str());
  // The name of the checksum file is empty because none is written for a part that is listed late.
  extend_backup_list(destination, part, "", hash_part(part, chosen_type(), "63744: filehash on"));
}

}  // namespace add
