#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/filesystem.h"
#include "hash/hasher.h"

// The progress line of one pass over many files. Threads may share it. Prints nothing under -noeta, or unless both the
// start and the total are positive.
class HashProgress {
 public:
  HashProgress(int64_t start_ms, int64_t total) : start_ms_(start_ms), total_(total) {}

  void advance(int64_t bytes) { hashed_bytes_ += bytes; }
  void show() const;

 private:
  const int64_t start_ms_;
  const int64_t total_;
  std::atomic<int64_t> hashed_bytes_ = 0;
};

struct FileHash {
  std::string digest;        // upper-case hex, or the ENTROPY figure; empty exactly when the file could not be hashed
  std::string error_text;    // why not
  int64_t bytes = 0;         // hashed; for QUICK the file's size
  uint32_t crc = 0;          // the CRC-32 of the same bytes: when asked for, and for the type CRC-32
  FileStamp stamp;           // of the file as opened: a later change shows against it
  bool is_replaced = false;  // not hashed: the name leads to another file than the scanned one
  bool changed_while_read = false;  // hashed twice, and it changed again: the digest is of the bytes as read

  bool is_unsteady() const { return is_replaced || changed_while_read; }
};

// Hashes a whole file with the hasher's algorithm, which may be of any type. The hasher's own stream is not touched,
// so threads may share it. A failure is reported on the console and in the result, never thrown. A file that a scan
// found, whose record is given, is read only while it is that file, through its folder when given, and once more when
// it changes meanwhile.
FileHash filehash(const tamlo_do_hash& hasher, const std::string& path, HashProgress* progress = nullptr,
                  bool with_crc = false, const FileInfo* scanned = nullptr, const ConfinedFolder* folder = nullptr);
