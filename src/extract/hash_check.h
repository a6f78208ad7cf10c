#pragma once

// Files on disk against the hashes that add stored: what v and the verify stage of w have in common.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/name_mapping.h"
#include "hash/registry.h"

namespace extract {

struct CheckedFile {
  OutputName name;
  const HashTypeEntry* type;
  std::string expected;
  int64_t size;
  std::string found;                // empty when the file could not be read
  bool changed_while_read = false;  // read twice, and written to both times: what was found proves nothing

  bool matches() const { return found == expected; }
};

// The message numbers of the two commands, and the two details in which their reports differ.
struct HashCheckVoice {
  const char* thread_share;
  const char* not_found;
  const char* good;
  const bool& shows_good;
  const char* differs;
  const char* ok_row;
  const char* fail_row;
  const char* missing_row;
  const char* speed;
  int name_width;
  const char* fail_mark;
};

class HashCheck {
 public:
  explicit HashCheck(const HashCheckVoice& voice) : voice_(voice) {}

  void add(CheckedFile file);
  // 1, or under -ssd one for each file up to the limit.
  size_t thread_count(size_t limit) const;
  // Hashes the files and names those that are missing or differ.
  void run(size_t threads);

  const std::vector<CheckedFile>& files() const { return files_; }
  // 2 when a hash differs, else 1 when a file is missing or changed while it was read.
  int status() const;
  // One row for each hash type and outcome; `file_count` is what they are shown as a part of.
  void print_rows(size_t file_count, bool with_matches) const;
  void print_speed() const;

 private:
  struct Counts {
    int ok_count = 0, fail_count = 0, missing_count = 0, changed_count = 0;
    int64_t ok_bytes = 0;
  };

  void hash_in_turn();
  void hash_in_parallel(size_t threads);
  void judge(const CheckedFile& file);

  const HashCheckVoice& voice_;
  std::vector<CheckedFile> files_;
  int64_t bytes_ = 0;
  int64_t start_ms_ = 0;
  std::map<const HashTypeEntry*, Counts> counts_;  // in the registry's order
};

}  // namespace extract
