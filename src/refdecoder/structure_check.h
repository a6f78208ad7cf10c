#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "refdecoder/block_decompressor.h"
#include "refdecoder/input_file.h"
#include "refdecoder/journal_contents.h"

namespace refdecoder {

// The first stage of the paranoid test: decodes every block of an archive, and checks the segments' checksums and the
// journal's layout. It uses nothing of the ordinary journal reader.
class StructureCheck {
 public:
  // Both must outlive the check.
  StructureCheck(RefInputFile& input, JournalContents& contents) : input_(input), contents_(contents), blocks_(input) {}

  // Reads to the end of the archive, or to a version that was never completed. Fails with a RefError.
  void run();

  // Where the last whole block ended, and so where the one being read, or found faulty, begins.
  uint64_t ref_block_offset() const { return block_offset_; }
  // The versions dated before the one they follow, each of which was warned of.
  int64_t backdated_versions() const { return backdated_versions_; }

 private:
  // What the name and the comment of a journaling segment say.
  struct JournalLabel {
    char type;         // 'c', 'd', 'h' or 'i'
    std::string date;  // its 14 digits
    uint64_t number;
    uint64_t size;
  };

  bool find_block();
  void check_segments();
  void check_end_of_archive();

  JournalLabel read_label(const std::string& name, std::string_view comment);
  bool is_dated_back(char type, std::string_view name) const;
  void check_journaling_segment(const JournalLabel& label);
  void check_streaming_segment();
  std::string decode_journaling_data(uint64_t size);
  RefSHA1::Digest decode_data(RefWriter* output);
  void check_checksum(const RefSHA1::Digest& computed);
  void begin_version(Bytes c_block, const std::string& date);
  void check_version_date(const std::string& date);
  void check_expected_offset();
  void show_progress() const;

  bool journaling_seen() const { return !previous_name_.empty(); }

  RefInputFile& input_;
  JournalContents& contents_;
  RefBlockDecompressor blocks_;

  uint64_t block_offset_ = 0;
  std::string previous_name_;  // of a journaling segment
  char previous_type_ = 0;
  bool streaming_seen_ = false;
  std::optional<uint64_t> expected_offset_;  // where the current version's d blocks must end
  uint64_t csize_total_ = 0;
  bool incomplete_version_ = false;
  int64_t versions_ = 0;           // that were completed
  std::string last_version_date_;  // the digits of the last one's
  int64_t backdated_versions_ = 0;
};

}  // namespace refdecoder
