#pragma once

// What `sum` and `hash` share: from the file arguments to a list of files with their digests.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/archiver.h"
#include "engine/sha256.h"
#include "foundation/filesystem.h"
#include "hash/parallel_hash.h"

namespace hashlists {

struct HashedFile {
  std::string name;
  int64_t size = 0;                        // as scanned
  FileInfo scanned;                        // what the scan found, which alone is hashed
  const ConfinedFolder* folder = nullptr;  // the argument's folder that holds it, through which it is read
  std::string hash;                        // empty until it is hashed, and when that failed
  FileStamp stamp;                         // of the file that was hashed
  bool is_unsteady = false;                // no longer the scanned file, or changed while hashed

  // Takes the result of hashing it.
  void take(FileHash hashed);
};

struct FileList {
  std::shared_ptr<const ConfinedFolders> folders;  // of the arguments, as opened before their scan
  std::vector<HashedFile> files;
  int64_t found_bytes = 0;  // of all eligible files, in the list or not
  int scan_status = kStatusOk;

  int64_t bytes() const;
  // The least status of the command, once the files are hashed.
  int status() const;
};

struct ListRequest {
  bool only_repeated_sizes = false;  // leaves out what can have no duplicate, and orders the rest by size
  bool by_orderby = false;           // otherwise by name
};
// The files below the arguments that are larger than -minsize.
FileList list_files_to_hash(const Archiver& archiver, ListRequest request = {});

// 1 unless -ssd allows more.
size_t hashing_threads(const Archiver& archiver);

// The message numbers under which a command announces its hashing threads.
struct ThreadMessages {
  const char* shares;
  const char* total;
};
// The traces and -verbose lines about the threads of a job.
void describe_threads(ThreadMessages numbers, const HashJob& job);
// All files with the chosen algorithm.
HashJob job_for(const FileList& list, size_t threads, int64_t start_ms);
void hash_in_threads(FileList& list, const HashJob& job);

// "HEADING SHA-1 ignoring .zfs and :$DATA"
void print_hashing_heading(const char* heading);
// "HEADING (1.00 KB) => 1.024 bytes (1.00 KB) / 2 files in 0.001000"
void print_found_line(const char* heading, const FileList& list, int64_t start_ms);

// By digest, then by size, then by name: equal files become neighbours, led by the one that is to be kept. A digest
// of samples can be shared by files of different sizes, which are never equal.
void sort_by_digest(std::vector<HashedFile>& files);
// Feeds the digests, as text and in ascending order, so that the result depends on nothing but the files' contents.
void feed_sorted_digests(std::span<const HashedFile> files, engine::SHA256& digest);
// Feeds each file's name, as it stands below the argument that it was found under, with its digest, in the order of
// the names: two trees share the result only when they hold the same names with the same contents.
void feed_named_digests(std::span<const HashedFile> files, const std::vector<std::string>& arguments,
                        engine::SHA256& digest);

// Bytes a second, for any duration.
int64_t speed_of(int64_t bytes, int64_t milliseconds);

}  // namespace hashlists
