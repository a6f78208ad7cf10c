// dump: every block and segment as it lies in the archive. No index is built, and d blocks are not decompressed. A
// block that cannot be read is named and passed over; the walk ends before a version that is not committed.

#include <algorithm>
#include <cinttypes>
#include <map>
#include <memory>

#include "archive/input_archive.h"
#include "archive/journal_format.h"
#include "archive/journal_reader.h"
#include "archive/parts.h"
#include "archive/record_collector.h"
#include "cli/archiver.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/failure.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "inspect/model_listing.h"

using engine::throw_engine_error;

namespace inspect {
namespace {

using Digest = engine::SHA1::Digest;
using Positions = std::vector<int64_t>;

std::string lower_hex(std::span<const uint8_t> bytes) { return lower_copy(format_hex_bytes(bytes)); }

void print_positions(const char* label, const Positions& positions, size_t first = 0) {
  for (size_t i = first; i < positions.size(); ++i) {
    print_verbose("%s %08zu %21s\n", label, i, format_thousands(positions[i]).c_str());
  }
}

class BlockDump {
 public:
  // `summary` below 0 lists the fragments of the h blocks, and below 1 the records of the i blocks.
  BlockDump(const std::string& archive, int summary) : in_(archive), summary_(summary) {}

  int run() {
    const int64_t start = position_;
    for (bool goes_on = true; goes_on;) goes_on = dump_next_block();
    settle_version_date();
    if (!found_block_ && in_.totalsize() > start) throw_engine_error("archive contains no data");
    print_counts();
    return is_damaged_ ? kStatusWarning : kStatusOk;
  }

 private:
  int64_t consumed_offset() const { return in_.tell() - static_cast<int64_t>(decompressor_->buffered()); }

  void restart_at(int64_t offset) {
    in_.seek(offset);
    decompressor_ = std::make_unique<engine::BlockDecompressor>(&in_);
    position_ = offset;
  }

  // False after the last block, or before a version that is not committed. The decoder of a damaged block may have
  // run on into the blocks after it, so the search begins again behind its tag, which is where the search began if
  // its header is damaged.
  bool dump_next_block() {
    try {
      if (!find_block()) return false;
      dump_block();
      return !stopped_;
    } catch (const FileError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      print_message("\n");
      report_damage(block_position_, error.what());
      restart_at(block_position_ + kTagAndMarkerSize);
      after_damage_ = found_block_ = true;  // only a block tag leads to damage
      return true;
    }
  }

  void report_damage(int64_t offset, const char* reason) {
    print_message("89666: Skipping block at %" PRId64 ": %s\n", offset, reason);
    is_damaged_ = is_damaged_since_version_ = true;
  }

  // A journal has nothing between its blocks: bytes that the search passes over are a block with a damaged tag.
  bool find_block() {
    block_position_ = position_;
    const bool found = decompressor_->find_block(&model_memory_);
    const int64_t start = consumed_offset() - (found ? block_header_size(*decompressor_) : 0);
    if (start > position_ && !std::exchange(after_damage_, false)) report_damage(position_, "no block tag");
    position_ = std::max(position_, start);
    found_block_ |= found;
    return found;
  }

  void dump_block() {
    block_position_ = position_;
    print_message("90129: Block %08d at %21s: mem    %21s %s\n", ++block_number_, format_thousands(position_).c_str(),
                  model_memory_text().c_str(), format_thousands(in_.tell()).c_str());
    bool is_first = true;
    block_output_ = 0;
    for (engine::StringWriter name; decompressor_->read_segment_name(&name); name.text.clear()) {
      dump_segment(name.text, std::exchange(is_first, false));
      if (stopped_) return;
    }
    position_ = consumed_offset();
    print_message("\n");
  }

  std::string model_memory_text() const {
    constexpr double kLargestShown = 1e18;  // a crafted model must not overflow the conversion
    return format_thousands(static_cast<int64_t>(std::min(model_memory_, kLargestShown)));
  }

  void dump_segment(const std::string& name_text, bool is_first) {
    engine::StringWriter comment;
    decompressor_->read_segment_comment(&comment);
    const bool is_journal = is_journal_comment(comment.text);
    const JournalBlockName name = is_journal ? parse_journal_block_name(name_text) : JournalBlockName{};
    if (looks_like_journal_block_name(name_text) && !is_journal) {
      report_damage(block_position_, "bad journaling block comment");
    } else if (is_journal && !name.holds_index() && name.type != 'd') {
      report_damage(block_position_, "Unexpected journaling block");
    }
    if (name.holds_index() && model_memory_ > kMaxIndexBlockMemory) {
      throw_engine_error("index block requires too much memory");
    }
    if (is_first && g_verbose) list_model();
    const std::optional<Digest> sha1 =
        name.holds_index() ? read_content(parse_journal_block_size(comment.text)) : decompressor_->read_segment_end();

    const int64_t stored_size = consumed_offset() - position_;
    position_ += stored_size;
    if (name.type == 'c') settle_version_date();  // the one before it, whose blocks have all been dumped
    if (name.type == 'd' && data_end_ && block_position_ >= *data_end_) begin_lost_version();
    print_naming({name_text}, "  %8s %s |%11s| ->  %11s ", sha1 ? lower_hex(std::span(*sha1).first(4)).c_str() : "",
                 name_text.c_str(), format_thousands(leading_number(trim_spaces(comment.text))).c_str(),
                 format_thousands(stored_size).c_str());
    describe(name);
  }

  void list_model() {
    decompressor_->set_output(nullptr);
    decompressor_->decompress(0);  // loads the post-processor
    const auto [model, is_new] = first_block_of_model_.try_emplace(
        {decompressor_->model_header(), decompressor_->pcomp_program()}, block_number_);
    if (!is_new) return print_message(" (same model as block %d)\n", model->second);
    print_block_config(model->first.first, model->first.second);
  }

  // Unlike the journal reader, this goes on after a wrong checksum.
  std::optional<Digest> read_content(uint32_t size) {
    const std::optional<Digest> sha1 =
        decompress_index_segment(*decompressor_, {.size = size, .after = block_output_}, content_);
    block_output_ += size;
    if (sha1 && *sha1 != engine::SHA1::of(content_.view())) {
      print_message("88134: CHECKSUM ERROR!\n");
      is_damaged_ = true;
    }
    return sha1;
  }

  void describe(const JournalBlockName& name) {
    switch (name.type) {
      case 'c':
        date_votes_.push_back({block_position_, name.date});
        return describe_version_header();
      case 'd':
        d_blocks_.push_back(block_position_);
        return print_message("90185: D (data )\n");
      case 'h':
        vote_for_date(name.date);
        return describe_fragment_table(name.number);
      case 'i':
        vote_for_date(name.date);
        return describe_records();
    }
  }

  // Past the d blocks of a version, after damage, a d block is the first one left of a version whose c block is lost.
  // That version keeps its number, so that the versions after it keep theirs.
  void begin_lost_version() {
    if (!std::exchange(is_damaged_since_version_, false)) {
      return report_damage(block_position_, "Unexpected journaling block");
    }
    settle_version_date();
    ++lost_c_blocks_;
    report_lost_c_block(version_count());
    data_end_.reset();
    awaits_first_vote_ = true;
  }

  size_t version_count() const { return c_blocks_.size() + lost_c_blocks_; }

  // The d blocks that repack copies keep the dates of the versions that stored them.
  void vote_for_date(int64_t date) {
    if (!date_votes_.empty() || std::exchange(awaits_first_vote_, false))
      date_votes_.push_back({block_position_, date});
  }

  void settle_version_date() {
    if (date_votes_.empty()) return;
    const size_t version = version_count();
    const VersionDate settled = ::settle_version_date(version, date_votes_, last_version_date_);
    date_votes_.clear();
    const bool is_in_order = version == 1 || check_version_date_order(version, settled.date, last_version_date_);
    is_damaged_ |= settled.misdated_blocks > 0 || !is_in_order;
    last_version_date_ = settled.date;
  }

  void describe_version_header() {
    if (content_.size() < sizeof(int64_t)) throw_engine_error("c block too small");
    c_blocks_.push_back(block_position_);
    is_damaged_since_version_ = awaits_first_vote_ = false;
    const auto csize = static_cast<int64_t>(read_u64_le(content_.bytes()));
    print_message("90195: C (jump ) %s [position %21s]\n", format_thousands(csize).c_str(),
                  format_thousands(block_position_).c_str());
    const int64_t data_offset = position_ + 1;  // the end-of-block byte is still to come
    const bool reaches_beyond = csize > 0 && csize >= in_.totalsize() - data_offset;
    // An add that has committed since the archive was opened has made its version reach beyond the end seen then.
    const bool is_committed_since = reaches_beyond && csize < in_.current_size() - data_offset;
    if (reaches_beyond && !is_committed_since) report_damage(block_position_, "unexpected end of file");
    stopped_ = csize < 0 || reaches_beyond;
    if (csize < 0 || is_committed_since) print_message("89305: Incomplete transaction ignored\n");
    data_end_ = stopped_ ? std::nullopt : std::optional(data_offset + csize);
  }

  void describe_fragment_table(uint64_t id) {
    const FragmentTable table = parse_fragment_table(content_.view());
    h_blocks_.push_back(block_position_);
    print_message("90202: H (hash ) %s\n", format_thousands(table.bsize).c_str());
    if (summary_ >= 0) return;
    for (const HT& fragment : table.fragments) {
      print_message("%10" PRIu64 " SHA1 %s %12s\n", id++, lower_hex(fragment.sha1).c_str(),
                    format_thousands(fragment.usize).c_str());
    }
  }

  void describe_records() {
    i_blocks_.push_back(block_position_);
    print_message("90218: I (index)\n");
    RecordParser records(content_.view());
    for (; const std::optional<JournalRecord> record = records.next(); ++record_count_) print_record(*record);
  }

  void print_record(const JournalRecord& record) const {
    const bool is_live = record.date != 0;
    const bool shows_name = summary_ < 1;
    const bool shows_fragments = is_live && g_verbose;
    if (shows_name) {
      print_raw(format_date(record.date) + ' ');
      print_name(record.name);
      print_raw(is_live ? " " : "");
    }
    if (shows_fragments) {
      const std::vector<uint32_t> ids = record.ptr();
      print_message(" FRAGS (#%zu): ", ids.size());
      count_fragment_runs(ids, true);
    }
    if (shows_name || shows_fragments) print_message("\n");
  }

  void print_counts() const {
    print_positions("92375: c block", c_blocks_, 1);
    print_positions("92376: d block", d_blocks_);
    print_positions("92377: h block", h_blocks_);
    print_positions("92378: i block", i_blocks_);
    print_message("88226: c block (jump)  %9s\n", format_thousands(std::ssize(c_blocks_)).c_str());
    print_message("88227: d block (data)  %9s\n", format_thousands(std::ssize(d_blocks_)).c_str());
    print_message("88228: h block (hash)  %9s\n", format_thousands(std::ssize(h_blocks_)).c_str());
    print_message("88229: i block (index) %9s\n", format_thousands(std::ssize(i_blocks_)).c_str());
    print_message("88230: file count      %9s\n", format_thousands(record_count_).c_str());
  }

  static constexpr int64_t kTagAndMarkerSize = 16;  // the locator tag and "zPQ"

  InputArchive in_;
  std::unique_ptr<engine::BlockDecompressor> decompressor_ = std::make_unique<engine::BlockDecompressor>(&in_);
  const int summary_;
  int64_t position_ = in_.tell();    // where the last segment or block ended
  std::optional<int64_t> data_end_;  // behind the d blocks of the current version, if it is committed and all there
  bool is_damaged_ = false;
  bool is_damaged_since_version_ = false;  // since the last c block, or the last version whose c block is lost
  size_t lost_c_blocks_ = 0;
  bool awaits_first_vote_ = false;  // for the date of a version whose c block is lost
  bool after_damage_ = false;       // the bytes up to the next block belong to one that has been named
  bool stopped_ = false;            // at a version that is not committed, or cut short
  bool found_block_ = false;
  int64_t last_version_date_ = 0;
  std::vector<DateVote> date_votes_;  // of the version being dumped

  // The current block
  int block_number_ = 0;
  uint64_t block_output_ = 0;  // what the segments of the block before the current one decoded to
  int64_t block_position_ = 0;
  double model_memory_ = 0;
  engine::StringBuffer content_;

  // What has been seen
  std::map<std::pair<std::string, std::string>, int> first_block_of_model_;  // by header and post-processor
  Positions c_blocks_, d_blocks_, h_blocks_, i_blocks_;
  int64_t record_count_ = 0;
};

// Damage that no block shows: a part missing or emptied before the last one.
bool reports_broken_parts(const std::string& archive) {
  const PartArray parts = build_partarray(archive);
  const bool has_hole = report_hole(parts);
  return report_emptied_parts(parts) > 0 || has_hole;
}

}  // namespace
}  // namespace inspect

int Archiver::dump() {
  if (find_parts(archive).empty()) {
    print_message("90183: GURU cannot open <<%s>>\n", archive.c_str());
    return kStatusError;
  }
  const int status = inspect::BlockDump(archive, summary).run();
  return inspect::reports_broken_parts(archive) ? std::max(status, kStatusWarning) : status;
}
