#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "hash/file_hash.h"

struct FileToHash {
  std::string path;
  std::string algorithm;                   // as tamlo_do_hash::from_name takes it
  std::optional<FileInfo> scanned;         // for a file that a scan found
  const ConfinedFolder* folder = nullptr;  // that holds it, through which it is read
};

// Files for the hashing threads, which take them from one queue.
struct HashJob {
  std::vector<FileToHash> files;
  size_t threads = 1;
  int64_t start_ms = 0;  // this and the next are for the progress line
  int64_t total = 0;
  // Printed before the run stops with status 255.
  const char* thread_failure = "34523: Error creating thread\n";
};

// One result for each file, in the order of the files. Under -nosort, without -hashdeep, each file's line is printed
// as soon as it is hashed.
std::vector<FileHash> run_hash_job(const HashJob& job);

// Under -debug3, "NUMBER: Thread [00] files 12" for each thread: its even share of the files.
void trace_thread_shares(const char* message_number, const HashJob& job);

// The two message numbers of an unsorted listing's lines.
struct UnsortedLineNumbers {
  const char* plain;
  const char* vesko;
};
// Prints one whole line of such a listing.
void print_unsorted_line(UnsortedLineNumbers numbers, std::string_view algorithm, const FileHash& hash,
                         std::string_view path);
// The blanks that make a line of this width cover the progress line under it; none when no progress line is shown
// on a terminal.
std::string padding_over_progress(size_t width);

struct HashedPath {
  std::string digest;  // empty when the file could not be read
  std::string path;
  FileStamp stamp;           // of the file that was hashed
  bool is_unsteady = false;  // no longer the scanned file, or changed while hashed

  // By digest, then by path.
  auto operator<=>(const HashedPath& other) const {
    return std::tie(digest, path) <=> std::tie(other.digest, other.path);
  }
  bool operator==(const HashedPath& other) const { return digest == other.digest && path == other.path; }
};

struct HashedPaths {
  std::vector<HashedPath> files;
  int64_t milliseconds = 0;
};

// Hashes the files with one algorithm: in turn and in order, or under -ssd with n <= `threads` threads, and then the
// results come in the order 0, n, 2n, ..., 1, n + 1, ... `total` is for the progress line. Files that a scan found come
// with its records, one for each path, and the folder that holds them all.
HashedPaths hash_files_parallel(const std::string& algorithm, int64_t total, const std::vector<std::string>& paths,
                                size_t threads, const std::vector<FileInfo>& scanned = {},
                                const ConfinedFolder* folder = nullptr);
