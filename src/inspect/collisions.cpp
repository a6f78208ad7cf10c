/*
 * Finds files that would be restored with wrong bytes because different fragments had the same
 * SHA-1 and were stored as one. Such files share a fragment list but differ in the CRC-32 of their
 * own bytes, so each list is hashed to a key and later files are compared with the first one under
 * that key. One entry point checks the files just added and can have the affected ones stored
 * again without deduplication; the other checks a stored archive and only reports. Both give the
 * detector views into the index, which must not change meanwhile.
 */
#include "inspect/collisions.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "archive/attr_extension.h"
#include "archive/journal_format.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "hash/hasher.h"

namespace inspect {
namespace {

constexpr char kAddCommand = 'a';

// A view and not a copy: name and ptr refer to the map entry that the file came from, so a
// fingerprint is good only while that entry lives unchanged.
struct FileFingerprint {
  const std::string& name;
  std::span<const uint32_t> ptr;
  uint32_t crc32 = 0;  // of its own bytes, not of its fragments; 0: it takes no part
};

// The count is of files, the keys are of lists: when three files share a list and the last two
// both differ from the first, count is 2 and keys holds one key.
struct Collisions {
  size_t count = 0;
  std::unordered_set<uint64_t> keys;  // of the fragment lists that files disagree about
};

// Depends on the order of the fragments as well as on their numbers. Equal lists give equal keys,
// but not the reverse, so a match still has to be confirmed by have_same_fragments.
uint64_t key_of(const FileFingerprint& file) { return xxh64_of_buffer(file.ptr.data(), file.ptr.size_bytes()); }

// For two files with one key.
bool have_same_fragments(const FileFingerprint& file, const FileFingerprint& earlier) {
  // Four bytes for each fragment number: a list of 3 shows as 12.
  const auto bytes_of = [](const FileFingerprint& of) { return format_thousands(std::ssize(std::as_bytes(of.ptr))); };
  print_debug3("85776: vectorbytes  %s\n", bytes_of(file).c_str());
  print_debug3("85776: vectorbytes2 %s\n", bytes_of(earlier).c_str());
  if (std::ranges::equal(file.ptr, earlier.ptr)) return true;
  // Different lists under one key are a clash of the key and say nothing about SHA-1, so the pair
  // gets a message of its own and is not counted as a suspect.
  if (file.ptr.size() != earlier.ptr.size()) {
    print_message("87566: ERROR vectorbytes does not match %s vs %s\n", bytes_of(file).c_str(),
                  bytes_of(earlier).c_str());
  } else {
    print_message("87570: ERROR fragment lists does not match! (XXHASH64 collision?)\n");
  }
  return false;
}

void report_suspect(const FileFingerprint& file, const FileFingerprint& earlier) {
  print_message("\n");
  print_separator('#');
  if (g_verbose) {
    print_message("87487: **** SUSPECTED SHA-1 COLLISION %s ****\n", format_hex64(key_of(file)).c_str());
    print_naming({file.name}, "87488: File   CRC-32 %08X <<%s>>\n", file.crc32, file.name.c_str());
    print_naming({earlier.name}, "89864: map to CRC-32 %08X <<%s>>\n", earlier.crc32, earlier.name.c_str());
  } else {
    print_message("87571: Restoring this file will get incorrect data due to suspected SHA-1 collision(s)\n");
    if (contains(file.name, kVersionSeparator)) print_message("       File template: <<version|filename>>\n");
    // Shows the separator as "|", to match the template printed above.
    const std::string name = replace_first(file.name, kVersionSeparator, "|");
    print_naming({name}, "<<%s>>\n", name.c_str());
  }
  print_separator('#');
  print_message("\n");
}

// Takes one pass with one map lookup per file. The first file with a list is the reference, and
// later ones are compared with it alone: CRC-32s A, B, B give 2 suspects, and A, B, A give 1.
Collisions detect_sha1_collisions(std::span<const FileFingerprint> files) {
  // Leaves before the timing message. The count of 0 then means that nothing was compared, not
  // that nothing was found.
  if (g_715 || g_nochecksum) return {};
  const int64_t start_ms = now_ms();
  Collisions collisions;
  std::unordered_map<uint64_t, const FileFingerprint*> collision_map(files.size());
  for (const FileFingerprint& file : files) {
    // 0 marks a missing CRC-32, so a file whose CRC-32 really is 0 is passed over too. Such a file
    // must not become the reference, or later files with its list would seem to differ from it.
    if (file.crc32 == 0 || file.ptr.empty()) continue;
    const auto [first, is_new] = collision_map.try_emplace(key_of(file), &file);
    // The order of the tests matters: a new entry points at this very file, and differing CRC-32s
    // mean something only once the lists are known to be equal.
    if (is_new || !have_same_fragments(file, *first->second) || file.crc32 == first->second->crc32) continue;
    report_suspect(file, *first->second);
    ++collisions.count;
    collisions.keys.insert(first->first);
  }
  print_message("87538: SHA-1 collision detection time %s ms\n", format_thousands(now_ms() - start_ms).c_str());
  return collisions;
}

// Adds the files once more, this time without deduplication. The arguments and -to stay as they were and -only does the
// narrowing, so that each file keeps its stored name.
int run_second_pass(Archiver& archiver, std::vector<std::string> paths) {
  // Has to come before the move below, which takes the names out of paths.
  for (const std::string& path : paths) print_naming({path}, "87653: Need a second pass on <<%s>>\n", path.c_str());
  const ScopedOverride only(archiver.only_list, std::move(paths));
  // Without nodedup, matching by SHA-1 would lead the files to the same shared fragment again.
  const ScopedOverride force(g_force, true), nodedup(g_nodedup, true), collision(g_collision, false);
  // The first pass has stored these lists in full, and makes these checks afterwards.
  const ScopedOverride filelist(g_filelist, false), hashdeep(g_hashdeep, false);
  const ScopedOverride test(archiver.test_only, false), verify(g_verify, false);
  archiver.reset_index();
  return g_append ? archiver.append() : archiver.add();
}

}  // namespace

size_t count_stored_collisions(const DTMap& table) {
  std::vector<FileFingerprint> files;
  for (const auto& [name, entry] : table) {
    if (entry.ptr.empty()) continue;
    // A missing CRC-32 becomes 0, which keeps the file out of the comparison;
    // count_files_without_crc32 is what accounts for it.
    files.push_back({name, entry.ptr, decode_attr_extension(entry.extension).crc32().value_or(0)});
  }
  return detect_sha1_collisions(files).count;
}

int64_t count_files_without_crc32(const DTMap& table) {
  // Under these switches the detector takes no file at all.
  const bool compares_none = g_715 || g_nochecksum;
  return std::ranges::count_if(table, [&](const DTMap::value_type& record) {
    const DT& entry = record.second;
    // A file without fragments has nothing to compare, so it does not count as unchecked.
    return !entry.ptr.empty() && (compares_none || !decode_attr_extension(entry.extension).crc32());
  });
}

}  // namespace inspect

int Archiver::check_added_collisions() {
  std::vector<inspect::FileFingerprint> added;
  for (const auto& [path, file] : edt) {
    if (!file.hexhash.empty()) added.push_back({path, file.ptr, parse_hex32(file.hexhash)});
  }
  const inspect::Collisions collisions = inspect::detect_sha1_collisions(added);
  if (collisions.count == 0) return kStatusOk;
  // Storing again is left to the add command without g_verbose. Otherwise the collision is only
  // reported, and the archive stays as it is.
  if (g_verbose || command_letter != inspect::kAddCommand) {
    print_message("62431: WARNING: some files cannot be restored correctly due to a suspected SHA-1 collision(s).\n");
    return kStatusWarning;
  }
  // Which of them got another's bytes depends on the order they were read in, so all are stored again.
  std::vector<std::string> paths;
  for (const inspect::FileFingerprint& file : added) {
    // Chooses by key and not by suspect: with CRC-32s A, B, A all three files are stored again.
    // The names are copied, so the list does not depend on edt when the second pass resets the
    // index.
    if (collisions.keys.contains(inspect::key_of(file))) paths.push_back(file.name);
  }
  return inspect::run_second_pass(*this, std::move(paths));
}

// A suspect ends the check with a warning. Files without a CRC-32 are looked for only when there
// is no suspect, so that the good news is not given for files that were never compared.
int Archiver::collision(bool every_version) {
  if (archive.empty()) {
    print_message("87628: archive not set!\n");
    return kStatusError;
  }
  print_message("89924: Checking for SHA-1 collisions\n");
  const ScopedOverride versions(all, every_version ? 1 : 0);
  const JournalSummary journal = read_archive({.versioned_names = true});
  if (journal.missing) return kStatusError;
  print_message("\n");
  print_message("90026: Inspecting %s entries...\n", format_thousands(std::ssize(index.dt)).c_str());
  const size_t suspects = inspect::count_stored_collisions(index.dt);
  print_message("\n");
  if (suspects > 0) {
    print_message("87642: WARNING: some files cannot be restored correctly due to a suspected SHA-1 collision(s).\n");
    return kStatusWarning;
  }
  const int64_t unchecked = inspect::count_files_without_crc32(index.dt);
  if (unchecked > 0) {
    print_message(
        "87654: %s files have no stored CRC-32 (an archive made with -715 or -nochecksum): they could not "
        "be compared\n",
        format_thousands(unchecked).c_str());
    // The higher status wins, so a worse result from reading the journal is not lowered to a
    // warning.
    return std::max(journal.status(), kStatusWarning);
  }
  // A journal that was not read cleanly gets no such message, even with no suspect found; its own
  // status is returned instead.
  if (journal.status() == kStatusOk) print_message("87653: No suspected collisions detected (this is good)\n");
  return journal.status();
}
