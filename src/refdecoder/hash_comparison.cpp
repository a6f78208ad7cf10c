/*
 * Compares the hash rebuilt from a file's fragments with up to two witnesses: the hash stored in
 * the archive and, on request, the hash of the file on disk. compare_hashes walks the rebuilt
 * files in order, has hash_on_disk fetch the second witness and passes both to judge. All three
 * work on one HashComparison, so a single file can raise several of its counts. An empty string
 * stands for a witness that is not there.
 */
#include "refdecoder/hash_comparison.h"

#include <stdexcept>
#include <string>

#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/progress.h"
#include "hash/file_hash.h"
#include "hash/registry.h"
#include "options/options.h"

namespace refdecoder {
namespace {

// Empty when the file cannot be hashed.
std::string hash_on_disk(const std::string& path, const std::string& algorithm, HashProgress& progress,
                         HashComparison& counts) {
  const HashTypeEntry* entry = find_hash_entry_by_name(algorithm);
  if (!entry) {
    print_message("53126: Cannot find hasher %s\n", algorithm.c_str());
    return "";
  }
  if (!fileexists(path)) {
    print_debug2("25919: FILE NOT FOUND on %s: FILE %s\n", algorithm.c_str(), path.c_str());
    // The empty result makes compare_hashes count this file in cannot_verify as well, so a missing
    // file raises both counts, while an unknown algorithm raises cannot_verify alone.
    ++counts.not_found;
    return "";
  }
  print_debug3("54051: tamlo_do_hash\n");
  const tamlo_do_hash hasher = tamlo_do_hash::from_id(entry->number);
  print_debug3("56720: filehash on %s\n", path.c_str());
  return filehash(hasher, path, &progress).digest;
}

void print_details(const RebuiltFile& file, const DecodedExtension& stored, const std::string& on_disk) {
  print_message("56714: %14s: %s\n", stored.hashtype.c_str(), file.name->c_str());
  print_message("56715: DECOMPRESSED  : %s\n", file.hash.c_str());
  if (!stored.hexhash.empty()) print_message("56716: STORED IN ZPAQ: %s\n", stored.hexhash.c_str());
  if (!on_disk.empty()) print_message("56717: FROM FILE     : %s\n", on_disk.c_str());
  print_message("\n");
}

// An absent witness is neither a match nor a mismatch. The witnesses count separately, but errors
// rises at most once per file: if the stored hash matches and the disk differs, good and errors
// both rise by one; if both differ, only errors does, by one.
void judge(const RebuiltFile& file, const DecodedExtension& stored, const std::string& on_disk,
           HashComparison& counts) {
  bool mismatch = false;
  const auto compare = [&](const std::string& witness, int64_t& matches) {
    if (witness.empty()) return;
    if (witness == file.hash) {
      ++matches;
    } else {
      mismatch = true;
    }
  };
  compare(stored.hexhash, counts.good);
  compare(on_disk, counts.sure);
  if (mismatch) ++counts.errors;
  if (mismatch || g_verbose) print_details(file, stored, on_disk);
}

}  // namespace

HashComparison compare_hashes(const RebuiltHashes& rebuilt, bool against_disk) {
  print_message("56604: Third stage%s\n", against_disk ? ": with check against filesystem" : "");
  HashProgress progress(now_ms(), rebuilt.hashed_bytes);
  HashComparison counts{.total = std::ssize(rebuilt.files)};
  for (const RebuiltFile& file : rebuilt.files) {
    const DecodedExtension stored = file.stored();
    // Its fragments have decoded and passed their SHA-1s, but there is no hash of the whole file to hold them against.
    if (lacks_hash_layout(*file.extension)) {
      ++counts.without_hash;
      continue;
    }
    // Ends the whole comparison: the exception leaves the function, so the counts gathered so far
    // are not returned.
    if (stored.type == DecodedExtension::kNoHash) {
      throw std::runtime_error("33351: archive use an unknown hasher (maybe a more advanced kelvarum)!");
    }
    const std::string on_disk = against_disk ? hash_on_disk(*file.name, stored.hashtype, progress, counts) : "";
    if (against_disk && on_disk.empty()) ++counts.cannot_verify;
    judge(file, stored, on_disk, counts);
  }
  return counts;
}

}  // namespace refdecoder
