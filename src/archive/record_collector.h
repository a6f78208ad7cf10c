#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/index.h"
#include "archive/journal_format.h"
#include "archive/journal_reader.h"
#include "archive/name_kinds.h"

// The journal reader's half that fills `dt`: it names, selects and stores the records of the version that is being
// read, which is the index's last.
class RecordCollector {
 public:
  RecordCollector(const JournalQuery& query, ArchiveIndex& index)
      : query_(query), index_(index), next_position_(index.dt.end()) {}

  // Throws an engine error at a malformed record; those before it stay.
  void add_index_block(std::string_view content);
  // Under -all, the folder that stands for the version, dated as the version is now.
  void add_version_row();
  // Makes the next fragment id part of a streamed file.
  void add_streamed_segment(const std::string& name, bool begins_file);
  // Once all fragments are known.
  void compute_sizes();

  int64_t file_count() const { return file_count_; }
  int unhashed_records() const { return unhashed_records_; }
  int nameless_records() const { return nameless_records_; }
  void print_name_statistics() const;

 private:
  uint32_t version() const { return static_cast<uint32_t>(index_.ver.size() - 1); }
  std::string version_prefix() const;
  std::string table_name(std::string_view stored_name) const;
  bool is_version_in_range() const;
  bool accepts_hash(const JournalRecord& record, const std::string& name);
  void add_record(const JournalRecord& record);
  DT make_entry(const JournalRecord& record) const;
  bool judge_order(const DT& entry, const std::string& name);

  const JournalQuery& query_;
  ArchiveIndex& index_;
  DTMap::iterator next_position_;  // a version's records come sorted
  int64_t file_count_ = 0;
  int unhashed_records_ = 0;
  int nameless_records_ = 0;
  int64_t ordered_files_ = 0;
  int64_t unordered_files_ = 0;
  NameKinds name_kinds_;
};

// The number of stretches of three or more consecutive ids. `print` shows the list as " 1-5 7".
int count_fragment_runs(std::span<const uint32_t> ids, bool print = false);
