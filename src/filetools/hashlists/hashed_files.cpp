/*
 * Turns file arguments into a filtered and ordered list, has its files hashed, and condenses the
 * results into a status or one digest over many files. The scan fills one table; filters and sorts
 * work on pointers into it, and only the entries that remain are copied into the list. A job and
 * its results match the list by position, so the list must keep its order from job_for to
 * hash_in_threads. Sorting by digest, the combined digests and the status make sense only after
 * that.
 */
#include "filetools/hashlists/hashed_files.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/selection.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"
#include "scan/ordering.h"

namespace hashlists {
namespace {

using Entries = std::vector<const DTMap::value_type*>;

// An entry with the date 0 is left out, as are folders and names that contain the NTFS stream
// suffix.
bool is_eligible(const std::string& name, const DT& record) {
  return record.date != 0 && !name.empty() && !is_folder_name(name) && !contains(name, ":$DATA") &&
         is_within_size_bounds(record.size);
}

// Equal files have equal sizes, so a size that occurs once cannot have a duplicate: of the sizes
// 5, 7, 5 and 9 only the two 5s stay. The sort is stable, so files of one size keep the order they
// came in.
void keep_repeated_sizes(Entries& entries) {
  print_message("\n");
  print_message("65801: *** Searching for duplicates with %s minsize %s ***\n", chosen_hash_name.c_str(),
                format_thousands(static_cast<int64_t>(g_minsize)).c_str());
  const auto size_of = [](const auto* entry) { return entry->second.size; };
  std::unordered_map<int64_t, size_t> files_of_size;
  for (const auto* entry : entries) ++files_of_size[size_of(entry)];
  std::erase_if(entries, [&](const auto* entry) { return files_of_size[size_of(entry)] == 1; });
  std::ranges::stable_sort(entries, {}, size_of);
}

void apply_orderby(Entries& entries) {
  print_verbose("50108: Sorting output  (orderby |%s|) %s\n", g_orderby.c_str(), g_desc ? " descending" : "");
  for (const auto* entry : entries) print_debug3("67985: PRE  %s\n", entry->first.c_str());
  sort_by_orderby(entries);
  for (const auto* entry : entries) print_debug3("67992: POST %s\n", entry->first.c_str());
}

}  // namespace

int64_t FileList::bytes() const {
  int64_t total = 0;
  for (const HashedFile& file : files) total += file.size;
  return total;
}

// The digest and the stamp come from the same hashing and are replaced together: later actions use
// the stamp to tell whether the digest still belongs to the file.
void HashedFile::take(FileHash hashed) {
  hash = std::move(hashed.digest);
  stamp = hashed.stamp;
  is_unsteady = hashed.is_unsteady();
}

// An empty digest on a steady file means unreadable, which is an error unless g_ignore is set. A
// file that changed is only a warning, with or without a digest. With one file of each kind the
// result is an error, or at least a warning under g_ignore.
int FileList::status() const {
  const bool any_unreadable =
      std::ranges::any_of(files, [](const HashedFile& file) { return file.hash.empty() && !file.is_unsteady; });
  if (any_unreadable && !g_ignore) return kStatusError;
  const bool any_unsteady = std::ranges::any_of(files, [](const HashedFile& file) { return file.is_unsteady; });
  return std::max(scan_status, any_unsteady ? kStatusWarning : kStatusOk);
}

FileList list_files_to_hash(const Archiver& archiver, ListRequest request) {
  const ScopedOverride skip_snapshots(g_zfs, true);
  const FileSelection selection = archiver.selection();
  DTMap table;
  auto folders = hold_argument_folders(archiver.files);
  FolderScanner scanner(selection, table);
  for (const std::string& argument : archiver.files) scanner.scan_folder(argument);

  FileList list{.scan_status = scanner.failures().status()};
  // Each file of the list points into these folders, so they must live as long as the files are
  // used. Copies of the list share them.
  if (folders) list.folders = std::make_shared<const ConfinedFolders>(std::move(*folders));
  // Points into the table, which must not change until the rows are copied out below.
  Entries entries;
  for (const auto& entry : table) {
    if (!is_eligible(entry.first, entry.second)) continue;
    entries.push_back(&entry);
    // Counted before the filter on sizes, so it can exceed bytes().
    list.found_bytes += entry.second.size;
  }
  if (request.only_repeated_sizes) keep_repeated_sizes(entries);
  // Comes after the sort by size and so overrides it.
  if (request.by_orderby && !entries.empty()) apply_orderby(entries);
  list.files.reserve(entries.size());
  for (const auto* entry : entries) {
    const DT& record = entry->second;
    list.files.push_back({.name = entry->first,
                          .size = record.size,
                          .scanned = {.size = record.size, .device = record.device, .inode = record.inode},
                          .folder = list.folders ? list.folders->find(entry->first) : nullptr});
  }
  return list;
}

// At least 1, even with -ssd and a thread count of 0.
size_t hashing_threads(const Archiver& archiver) { return g_ssd ? std::max<size_t>(archiver.threads, 1) : 1; }

void describe_threads(ThreadMessages numbers, const HashJob& job) {
  trace_thread_shares(numbers.shares, job);
  const std::string count = format_thousands(std::ssize(job.files));
  print_verbose("%s: Total files %s -> in threads %s\n", numbers.total, count.c_str(), count.c_str());
}

HashJob job_for(const FileList& list, size_t threads, int64_t start_ms) {
  HashJob job{.threads = threads, .start_ms = start_ms, .total = list.bytes()};
  job.files.reserve(list.files.size());
  for (const HashedFile& file : list.files)
    job.files.push_back({file.name, chosen_hash_name, file.scanned, file.folder});
  return job;
}

void hash_in_threads(FileList& list, const HashJob& job) {
  std::vector<FileHash> hashes = run_hash_job(job);
  // Result i belongs to file i, as job_for lists the files in the same order. A file without a
  // result would keep its empty digest and count as unreadable.
  for (size_t i = 0; i < hashes.size(); ++i) list.files[i].take(std::move(hashes[i]));
}

void print_hashing_heading(const char* heading) {
  print_message("%s %s%s%s", heading, chosen_hash_name.c_str(), g_mm ? " WITH MEMORY MAPPED FILES " : "",
                g_forcezfs ? "" : " ignoring .zfs and :$DATA\n");
}

void print_found_line(const char* heading, const FileList& list, int64_t start_ms) {
  // The size after the heading covers all eligible files; the later figures cover only those in
  // the list.
  const int64_t bytes = list.bytes();
  print_message("%s (%s) => %s bytes (%s) / %s files in %f\n", heading, format_size(list.found_bytes).c_str(),
                format_thousands(bytes).c_str(), format_size(bytes).c_str(),
                format_thousands(std::ssize(list.files)).c_str(), seconds_since(start_ms));
}

void sort_by_digest(std::vector<HashedFile>& files) {
  // Compares through references, without copying strings. Files without a digest come first, as
  // the empty string is the smallest.
  std::ranges::sort(files, {}, [](const HashedFile& file) { return std::tie(file.hash, file.size, file.name); });
}

void feed_sorted_digests(std::span<const HashedFile> files, engine::SHA256& digest) {
  // Views into the files, whose digests must stay in place until the last one is written. The
  // digests B2 and A1 are fed as A1B2 in whichever order the files came. An empty digest adds
  // nothing.
  std::vector<std::string_view> hashes;
  hashes.reserve(files.size());
  for (const HashedFile& file : files) hashes.push_back(file.hash);
  std::ranges::sort(hashes);
  for (const std::string_view hash : hashes) digest.write(hash);
}

namespace {

// The name below the longest argument that holds it; a file named as an argument is its own last component.
std::string name_below_argument(std::string_view name, const std::vector<std::string>& arguments) {
  // With the arguments "data" and "data/old/", the name "data/old/a.txt" is cut first at 5 and
  // then at 9, which leaves "a.txt". The name "data2/x" is not below "data", since its character
  // at index 4 is no slash. A name below none of the arguments stays whole.
  size_t cut = 0;
  for (const std::string& argument : arguments) {
    if (name == argument) return extract_filename(name);
    const size_t length = argument.ends_with('/') ? argument.size() : argument.size() + 1;
    // The size check keeps the index in range and makes sure that something is left after the cut.
    if (length > cut && name.size() > length && name.starts_with(argument) && name[length - 1] == '/') cut = length;
  }
  return std::string(name.substr(cut));
}

}  // namespace

void feed_named_digests(std::span<const HashedFile> files, const std::vector<std::string>& arguments,
                        engine::SHA256& digest) {
  std::vector<std::pair<std::string, std::string_view>> rows;
  rows.reserve(files.size());
  for (const HashedFile& file : files) rows.emplace_back(name_below_argument(file.name, arguments), file.hash);
  // Pairs compare by name and then by digest, so equal names from two arguments also get a fixed
  // order.
  std::ranges::sort(rows);
  for (const auto& [name, hash] : rows) {
    digest.write(name);
    // A file name cannot contain a NUL, so this marks its end beyond doubt. Without it, the name
    // "ab" with the digest "1" would feed the same bytes as "a" with "b1".
    digest.put('\0');
    digest.write(hash);
    digest.put('\n');
  }
}

int64_t speed_of(int64_t bytes, int64_t milliseconds) {
  // The product is formed in 128 bits, as 64 would overflow from about 9.2 petabytes. A duration
  // of 0 counts as 1 ms: 5000 bytes then give 5000000 bytes a second.
  return static_cast<int64_t>(__int128_t{bytes} * 1000 / std::max<int64_t>(milliseconds, 1));
}

}  // namespace hashlists
