/*
 * Decides the order in which entries are read. sort_for_reading first gives each entry a default
 * key, then sorts by the keys of -orderby, by the default key, or not at all. Keys that depend on
 * content make hash_for_sorting read the files beforehand and leave each digest in hexhash. The
 * pointers in vf are rearranged while the entries themselves stay in place.
 */
#include "add/reading_order.h"

#include <algorithm>
#include <array>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "hash/file_hash.h"
#include "options/options.h"
#include "scan/ordering.h"

namespace add {
namespace {

constexpr std::array<std::string_view, 8> kOrderKeys = {"ext",  "nilsimsa", "size", "name",
                                                        "full", "hash",     "date", "data"};

// Five letters of the extension, above three bytes that fall as the size grows.
int64_t default_sort_key(std::string_view name, int64_t size) {
  constexpr size_t kLetters = 5;
  constexpr int64_t kSizeMask = 0xFFFFFF;
  // Counts in steps of 16 KiB, so larger files of one extension come first: anything below 16 KiB
  // gives 0xFFFFFF, 1 MiB gives 0xFFFFFF - 64 = 0xFFFFBF, and from about 256 GiB on it is 0.
  uint64_t key = kSizeMask - std::min(size >> 14, kSizeMask);
  // Searching for the slash too keeps a dot in a folder name from counting: a.d/file has no
  // extension, so its letter bytes stay zero.
  if (const size_t dot = name.find_last_of("./"); dot != std::string_view::npos && name[dot] == '.') {
    int shift = 64;
    // The first letter lands at bit 56 and the fifth at bit 24, just above the size. A short
    // extension leaves zero bytes, so c sorts before cpp.
    for (const char letter : lower_copy(name.substr(dot + 1, kLetters)))
      key |= uint64_t{static_cast<uint8_t>(letter)} << (shift -= 8);
  }
  return static_cast<int64_t>(key);
}

// Lets the orderings of file tables sort entries.
struct Position {
  const DTMap::value_type* operator->() const { return entry->scanned; }
  Entry* entry;
};

void show_first(const char* label, const std::vector<Entry*>& vf, size_t shown) {
  for (size_t i = 0; i < std::min(shown, vf.size()); ++i) {
    print_message("%s %08zu sort %19s |%s| |%s|\n", label, i, format_thousands(vf[i]->file().size).c_str(),
                  vf[i]->file().hexhash.c_str(), vf[i]->path().c_str());
  }
}

void hash_for_sorting(const std::vector<Entry*>& vf, HashType type, const char* failure) {
  int64_t total = 0;
  for (const Entry* entry : vf) total += entry->file().size;
  HashProgress progress(now_ms(), total);
  const tamlo_do_hash hasher = tamlo_do_hash::from_id(type);
  print_debug3("57948: tamlo_do_hash\n");
  for (const Entry* entry : vf) {
    // Only a file on disk can be hashed by its path; reading standard input here would use it up.
    if (entry->source != Entry::Source::kDisk) continue;
    print_debug3("62315: filehash on %s\n", entry->path().c_str());
    const FileInfo scanned{.device = entry->file().device, .inode = entry->file().inode};
    FileHash hash = filehash(hasher, entry->path(), &progress, false, &scanned);
    // A failed hash is reported but the entry stays in vf, so it is still read later.
    if (hash.digest.empty()) {
      print_naming({entry->path()}, "%s %s\n", failure, entry->path().c_str());
    } else {
      entry->file().hexhash = std::move(hash.digest);
    }
  }
}

void sort_by_chosen_keys(std::vector<Entry*>& vf) {
  const std::vector<std::string> keys = split_string(g_orderby, ';');
  for (const std::string& key : keys) {
    // An unknown key draws a warning and nothing more; the sort goes on.
    if (std::ranges::count(kOrderKeys, key) != 0) continue;
    print_message("\n");
    print_message("38022: WARNING: discarded orderby |%s|\n", key.c_str());
  }
  print_message("\n");
  print_message("62489: Making the orderby\n");
  if (std::ranges::count(keys, "hash") != 0) hash_for_sorting(vf, kHashXxh64, "38082: error taking hash");
  if (std::ranges::count(keys, "nilsimsa") != 0) {
    print_message("62465: Getting nilsimsa digest\n");
    hash_for_sorting(vf, kHashNilsimsa, "38402: error taking hash");
  }

  std::vector<Position> positions;
  for (Entry* entry : vf) positions.push_back({entry});
  sort_by_orderby(positions);
  std::ranges::transform(positions, vf.begin(), &Position::entry);
}

// The entries come by name, which a stable sort keeps for equal keys.
void sort_by_default_key(std::vector<Entry*>& vf) {
  print_debug2("62492: Default sort\n");
  using Keyed = std::pair<int64_t, Entry*>;
  std::vector<Keyed> keyed;
  keyed.reserve(vf.size());
  // The key is copied beside the pointer, so that comparisons need not follow each entry to its
  // record.
  for (Entry* entry : vf) keyed.emplace_back(entry->file().data, entry);
  std::ranges::stable_sort(keyed, {}, &Keyed::first);
  std::ranges::transform(keyed, vf.begin(), &Keyed::second);
}

}  // namespace

void sort_for_reading(std::vector<Entry*>& vf, size_t shown) {
  // Set whatever order is chosen, since data is also one of the names that -orderby accepts.
  for (const Entry* entry : vf) entry->file().data = default_sort_key(entry->path(), entry->file().size);
  show_first("62406: PRE ", vf, shown);
  if (!g_orderby.empty()) {
    sort_by_chosen_keys(vf);
  } else if (!g_nosort) {
    sort_by_default_key(vf);
  }
  if (shown > 0) print_separator('-');
  show_first("62491: POST", vf, shown);
}

}  // namespace add
