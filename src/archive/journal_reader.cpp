#include "archive/journal_reader.h"

#include <cinttypes>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "archive/input_archive.h"
#include "archive/journal_format.h"
#include "archive/parts.h"
#include "archive/record_collector.h"
#include "engine/block_decompressor.h"
#include "engine/block_format.h"
#include "engine/error.h"
#include "engine/sha1.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/failure.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/system.h"
#include "foundation/text.h"
#include "options/options.h"

using engine::throw_engine_error;

namespace {

constexpr std::string_view kArchiveSuffix = ".zpaq";
constexpr int64_t kBytesBeforeModel = 18;  // the locator tag, "zPQ", the level and the block type
constexpr int64_t kBlocksPerProgressLine = 1000;

// Repack leaves gaps in the ids, but a few crafted bytes must not be able to claim all memory.
bool is_affordable_gap(size_t missing_ids) {
  constexpr size_t kAlwaysAffordable = 1 << 20;
  return missing_ids <= kAlwaysAffordable || std::cmp_less(2 * missing_ids * sizeof(HT), get_available_memory());
}

constexpr const char* kRedescribedFragments = "fragments that an earlier table describes";

// Whether a table names ids that an earlier one has described: two versions then claim the same fragments.
bool redescribes_fragments(const ArchiveIndex& index, uint32_t first_id, size_t count) {
  const size_t end = std::min(index.ht.size(), size_t{first_id} + count);
  for (size_t id = first_id; id < end; ++id) {
    if (index.ht[id].usize != HT::kUndescribed) return true;
  }
  return false;
}

// Nothing when no journal block begins there.
std::optional<JournalBlockName> block_name_at(InputArchive in, int64_t offset) try {
  in.seek(offset);
  engine::BlockDecompressor decompressor(&in);
  engine::StringWriter text;
  if (!decompressor.find_block() || !decompressor.read_segment_name(&text)) return std::nullopt;
  return parse_journal_block_name(text.text);
} catch (const FileError&) {
  throw;
} catch (const std::runtime_error&) {
  return std::nullopt;
}

// Nothing when no d block begins there.
std::optional<uint32_t> data_block_number(const InputArchive& in, int64_t offset) {
  const std::optional<JournalBlockName> name = block_name_at(in, offset);
  return name && name->type == 'd' ? std::optional(name->number) : std::nullopt;
}

// Each add of a multipart archive writes a part of its own, which begins with its c block; with -chunk it spreads its
// version over several, which begin anywhere. Empty parts that a later part follows have lost their versions, unless
// they fill the holes of a backup.
struct PartStart {
  int64_t offset = 0;
  size_t version = 0;                     // the number of the version that begins there if each part holds one
  std::vector<FileEntry> emptied_before;  // the parts right before it that are empty
};

struct PartMap {
  std::deque<PartStart> starts;       // of the parts with bytes, but the first
  std::vector<FileEntry> by_version;  // the part of each version number, if each part holds one
  bool is_chunked = false;            // a part with bytes begins inside a block, as -chunk leaves them
};

bool begins_with_block(InputArchive in, int64_t offset) {
  constexpr size_t kTagSize = 8;
  char bytes[kTagSize] = {};
  in.seek(offset);
  return std::string_view(bytes, in.read(bytes, kTagSize)) == engine::block_format::kLocatorTag.substr(0, kTagSize);
}

PartMap map_parts(const InputArchive& in) {
  const std::vector<FileEntry>& parts = in.parts();
  const std::vector<std::string> emptied = emptied_parts(parts);
  PartMap map;
  map.by_version.emplace_back();
  std::vector<FileEntry> emptied_before;
  int64_t offset = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const FileEntry& part = parts[i];
    if (part.size > 0 && i > 0) {
      map.starts.push_back({offset, map.by_version.size(), std::exchange(emptied_before, {})});
      // An encrypted part that cannot be placed begins with garbage, as a part of another archive would.
      const bool is_unplaced = std::ranges::find(in.unplaced_parts(), i) != in.unplaced_parts().end();
      map.is_chunked = map.is_chunked || (!is_unplaced && !begins_with_block(in, offset));
    }
    const bool is_emptied = std::ranges::find(emptied, part.name) != emptied.end();
    if (is_emptied) emptied_before.push_back(part);
    if (part.size > 0 || is_emptied) map.by_version.push_back(part);
    offset += part.size;
  }
  return map;
}

// One walk over an archive's blocks.
class JournalReader {
 public:
  JournalReader(const std::string& archive, const JournalQuery& query, ArchiveIndex& index)
      : query_(query),
        index_(index),
        in_(archive),
        records_(query, index),
        streamed_name_(archive),
        parts_(map_parts(in_)) {
    if (archive.size() > kArchiveSuffix.size() && archive.ends_with(kArchiveSuffix)) {
      streamed_name_.resize(archive.size() - kArchiveSuffix.size());
    }
    summary_.end_offset = data_offset_ = in_.tell();
    if (prints_headings()) print_heading(archive);
    // Behind an emptied first part the stream may begin inside a block that -chunk split.
    if (in_.parts().front().size > 0) check_password(in_);
    if (!query_.quiet && !g_terse) print_message("\n");
  }

  JournalSummary read() {
    const int64_t start = journal_start_ = in_.tell();
    restart_at(start);
    while (!stopped_) read_or_skip_block();
    settle_claims(std::nullopt);
    report_unplaced_parts();
    take_damage();
    close_version();
    check_until_version();
    if (!found_block_ && in_.totalsize() > start) throw_engine_error("archive contains no data");
    summary_.unclosed = last_used_block_ >= summary_.end_offset;
    records_.compute_sizes();
    summary_.unhashed_records = records_.unhashed_records();
    summary_.nameless_records = records_.nameless_records();
    if (prints_headings()) print_totals();
    if (!query_.quiet) records_.print_name_statistics();
    return summary_;
  }

 private:
  // An h block whose numbers an earlier version's tables describe.
  struct Claim {
    size_t version = 0;
    uint32_t first_id = 0;
    std::string content;  // of the h block
    int64_t data_offset = 0;
  };

  bool prints_headings() const { return !query_.quiet && query_.prints_totals && !g_vesko; }
  int64_t consumed_offset() const { return in_.tell() - static_cast<int64_t>(decompressor_->buffered()); }

  void restart_at(int64_t offset) {
    in_.seek(offset);
    decompressor_ = std::make_unique<engine::BlockDecompressor>(&in_);
  }

  void read_or_skip_block() {
    try {
      read_block();
    } catch (const FileError&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(format_text("reading the block at %" PRId64, block_offset_));
    } catch (const std::exception& error) {
      report_skipped(block_offset_, error.what());
      inside_damage_ = true;
      restart_at(resume_offset());
    }
    if (end_of_data_) {
      restart_at(*end_of_data_);
      summary_.end_offset = *end_of_data_;
      jump_target_ = std::exchange(end_of_data_, std::nullopt);
      inside_damage_ = false;
    }
  }

  // A damaged block may have made the decoder run on into the blocks after it, so the search for the next one begins
  // just behind its tag, which is where the search began if its header is damaged. A block that was passed over whole
  // ends where the decoder stopped: its stored data may hold anything.
  int64_t resume_offset() const { return passed_over_block_ ? consumed_offset() : block_offset_ + kBytesBeforeModel; }

  // Damage where a part begins is no damage of the version before it.
  void report_skipped(int64_t offset, const char* reason) {
    open_versions_lost_before(offset, std::nullopt);
    print_notice("89666: Skipping block at %" PRId64 ": %s\n", offset, reason);
    engine::set_last_error_text("Skipping block");
    ++summary_.skipped_blocks;
    if (!std::exchange(unattributed_damage_, true)) first_unattributed_offset_ = offset;
    last_skipped_offset_ = offset;
  }

  // A skipped block belongs to the version of the next block that is read whole, or to the last version.
  void take_damage() {
    if (std::exchange(unattributed_damage_, false) && index_.ver.size() > 1) mark_damaged();
  }

  void mark_damaged() {
    Version& version = index_.ver.back();
    if (std::exchange(version.damaged, true)) return;
    print_notice("89676: Version %zu is damaged: its files may be missing or stale\n", index_.ver.size() - 1);
  }

  void read_block() {
    passed_over_block_ = false;
    if (!find_block()) {
      stopped_ = true;
      return;
    }
    block_is_streamed_ = false;
    block_output_ = 0;
    for (engine::StringWriter name; decompressor_->read_segment_name(&name); name.text.clear()) {
      read_segment(to_forward_slashes(name.text));
      if (stopped_) return;
      first_segment_ = false;
    }
    summary_.end_offset = consumed_offset();
  }

  // A journal has nothing between its blocks: bytes that the search passes over are a block with a damaged tag. So are
  // those at the start, which began like a block.
  bool find_block() {
    const int64_t expected = block_offset_ = consumed_offset();
    const bool found = decompressor_->find_block(&model_memory_);
    const int64_t header_size = found ? block_header_size(*decompressor_) : 0;
    block_offset_ = std::max(expected, consumed_offset() - header_size);
    const bool is_journal = found_journal_ || expected == journal_start_;
    if (block_offset_ > expected && is_journal && !inside_damage_) report_skipped(expected, "no block tag");
    inside_damage_ = false;
    if (std::exchange(jump_target_, std::nullopt) && block_offset_ > expected) return walk_data_blocks();
    found_block_ |= found;
    return found;
  }

  // The version's d blocks do not end where its c block says: some of them are cut or gone. Those left are passed
  // over one by one, so that the blocks after them are found where they begin.
  bool walk_data_blocks() {
    walks_data_ = true;
    restart_at(index_.ver.back().data_offset);
    inside_damage_ = true;
    return find_block();
  }

  void read_segment(const std::string& name) {
    if (!name.empty()) print_debug3("27357: K3  |%s|\n", name.c_str());
    engine::StringWriter comment;
    decompressor_->read_segment_comment(&comment);
    if (is_journal_comment(comment.text)) {
      read_journal_segment(name, comment.text);
    } else if (looks_like_journal_block_name(name) || found_journal_) {  // an archive holds one kind only
      throw_engine_error("bad journaling block comment");
    } else {
      read_streamed_segment(name);
    }
  }

  void read_streamed_segment(const std::string& name) {
    const auto id = static_cast<uint32_t>(index_.ht.size());
    if (index_.ver.size() == 1) {
      stopped_ = query_.until <= 0;
      if (stopped_) return;
      index_.ver.push_back({.offset = block_offset_, .csize = -1, .first_fragment = id});
    }
    if (!name.empty()) streamed_name_ = name;
    // The id goes to the file even if the segment is cut short, so that the file is known to be incomplete.
    records_.add_streamed_segment(streamed_name_, !name.empty() || first_segment_);
    if (!block_is_streamed_) index_.block.push_back({.offset = block_offset_, .usize = -1, .start = id});
    block_is_streamed_ = true;
    index_.ht.push_back({.usize = HT::kUnknownSize});
    if (const auto sha1 = decompressor_->read_segment_end()) index_.ht.back().sha1 = *sha1;
  }

  void read_journal_segment(const std::string& name_text, const std::string& comment) {
    const JournalBlockName name = parse_journal_block_name(name_text);
    if (block_is_streamed_) throw_engine_error("mixed journaling and streaming block");
    const uint32_t size = parse_journal_block_size(comment);
    found_journal_ = true;
    if (!name.holds_index()) return pass_over_data_block(name, name_text, comment);
    read_index_segment(*decompressor_, model_memory_, {.size = size, .after = block_output_}, content_);
    block_output_ += size;
    if (++index_blocks_ % kBlocksPerProgressLine == 0 && !g_noeta && !query_.quiet) print_block_progress();

    if (name.type == 'c') return begin_version(name);
    if (!find_version_of(name)) return;
    last_used_block_ = block_offset_;
    date_votes_.push_back({block_offset_, name.date});
    if (name.type == 'h') {
      read_fragment_table(name.number);
    } else {
      awaits_records_ = false;
      records_.add_index_block(content_.view());
    }
  }

  // The walk meets d blocks only where it has lost its way, and passes over them whole.
  void pass_over_data_block(const JournalBlockName& name, const std::string& name_text, const std::string& comment) {
    decompressor_->read_segment_end();
    passed_over_block_ = true;
    if (name.type == 'd' && (!find_version_of(name) || (walks_data_ && !has_tables_))) return;
    print_naming({name_text, comment}, "89595: Skipping %s %s\n", name_text.c_str(), comment.c_str());
    throw_engine_error("Unexpected journaling block");
  }

  // Makes the block's version the last of the index, and takes the damage before it. False when reading stops.
  bool find_version_of(const JournalBlockName& name) {
    if (is_of_earlier_version(name)) throw_engine_error("block of an earlier version, out of place");
    if (begins_lost_version(name)) {
      open_lost_version(name);
    } else {
      take_damage();
    }
    has_tables_ |= name.type == 'h';
    if (name.type == 'i') last_records_block_ = name.number;
    return !stopped_;
  }

  // With -chunk a part that changed places puts the last blocks of an earlier version behind the c block of a later
  // one, after damage: an h block numbered below the fragments that the c block names, and the i blocks of its date.
  // They are damage, and no version of their own, which would move the numbers of all later ones.
  bool is_of_earlier_version(const JournalBlockName& name) {
    if (!parts_.is_chunked || version_is_lost_ || index_.ver.size() == 1) return false;
    if (summary_.skipped_blocks == skipped_before_version_ || name.type == 'd') return false;
    if (name.type == 'h' && name.number < version_first_id_) out_of_place_date_ = name.date;
    return out_of_place_date_ == name.date;
  }

  // After damage, a d, h or i block that cannot belong to the current version is the first one left of a version
  // whose c block is lost. The walk meets the d blocks of the current version only when it passes over them; its h
  // blocks come before its i blocks, which are numbered from 1, and bear its date. The blocks that repack writes bear
  // the dates of several versions, so only an h block that no d block awaits is judged by its date.
  bool begins_lost_version(const JournalBlockName& name) const {
    if (summary_.skipped_blocks == skipped_before_version_) return false;
    if (index_.ver.size() == 1) return true;
    const bool has_records = last_records_block_ > 0;
    switch (name.type) {
      case 'd':
        return !walks_data_ || has_tables_ || has_records;
      case 'h':
        return has_records || (name.date != index_.ver.back().date && !awaits_tables());
      default:
        return name.number <= last_records_block_;
    }
  }

  bool awaits_tables() const {
    const Version& version = index_.ver.back();
    return data_offset_ < version.data_offset + version.csize;
  }

  // It keeps its number, so that the versions after it keep theirs.
  void open_lost_version(const JournalBlockName& name) {
    settle_claims(std::nullopt);
    if (std::exchange(goes_on_after_part_, false)) return go_on_with_lost_version(name);
    close_version();
    unattributed_damage_ = false;
    const size_t number = index_.ver.size();
    report_lost_c_block(number);
    summary_.limited = (query_.until >= kEarliestVersionDate ? name.date : std::ssize(index_.ver)) > query_.until;
    if (summary_.limited) {
      check_date_order(index_.ver.size(), name.date);
      stopped_ = true;
      summary_.end_offset = last_skipped_offset_;
      return;
    }
    const int64_t data_offset = name.type == 'd' ? block_offset_ : last_skipped_offset_;
    start_version({.date = name.date,
                   .lastdate = name.date,
                   .offset = last_skipped_offset_,
                   .data_offset = data_offset,
                   .first_fragment = static_cast<uint32_t>(index_.ht.size()),
                   .damaged = true});
    version_first_id_ = name.type == 'i' ? static_cast<uint32_t>(index_.ht.size()) : name.number;
    version_is_lost_ = walks_data_ = true;
    awaits_records_ = true;
  }

  // With -chunk an emptied part may have held only the start of a version, whose other blocks follow.
  void go_on_with_lost_version(const JournalBlockName& name) {
    unattributed_damage_ = false;
    report_lost_c_block(index_.ver.size() - 1);
    data_offset_ = index_.ver.back().data_offset = name.type == 'd' ? block_offset_ : last_skipped_offset_;
    version_first_id_ = name.type == 'i' ? static_cast<uint32_t>(index_.ht.size()) : name.number;
    version_is_lost_ = walks_data_ = awaits_records_ = true;
    has_tables_ = false;
    last_records_block_ = 0;
  }

  void start_version(const Version& version) {
    goes_on_after_part_ = false;
    out_of_place_date_.reset();
    index_.ver.push_back(version);
    date_votes_.clear();
    records_.add_version_row();
    data_offset_ = version.data_offset;
    skipped_before_version_ = summary_.skipped_blocks;
    has_tables_ = version_is_lost_ = walks_data_ = false;
    last_records_block_ = 0;
  }

  // Of the version that has or will have `number`.
  void check_date_order(size_t number, int64_t date) {
    if (number > 1 && !check_version_date_order(number, date, index_.ver[number - 1].date)) {
      ++summary_.backdated_versions;
    }
  }

  // Every block of a version bears its date in its name, which no checksum covers. So the version's date is the one
  // that most of its c, h and i blocks agree on, and a block that disagrees has a damaged name. Where as many blocks
  // give another date, a digit changed upwards would move the dates of all later versions, which are dated after it,
  // so the earliest date that is not before the version before is taken. The d blocks that repack copies keep the dates
  // of the versions that stored them.
  void settle_version_date() {
    if (date_votes_.empty()) return;
    const size_t number = index_.ver.size() - 1;
    Version& version = index_.ver.back();
    const VersionDate settled = ::settle_version_date(number, date_votes_, index_.ver[number - 1].date);
    summary_.misdated_blocks += settled.misdated_blocks;
    const bool is_redated = std::exchange(version.date, settled.date) != settled.date;
    version.lastdate = settled.date;
    if (is_redated) records_.add_version_row();
    date_votes_.clear();
    check_date_order(number, settled.date);
  }

  void read_fragment_table(uint32_t first_id) {
    const FragmentTable table = parse_fragment_table(content_.view());
    if (is_misnumbered(first_id)) {
      data_offset_ += table.bsize;
      throw_engine_error("bad h fragment");
    }
    if (redescribes_fragments(index_, first_id, table.fragments.size())) {
      // Found after damage without its c block, or below the numbers that its c block names, nothing binds the table
      // to its numbers.
      const bool is_bound = !version_is_lost_ && first_id >= version_first_id_;
      if (is_bound) claims_.push_back({index_.ver.size() - 1, first_id, std::string(content_.view()), data_offset_});
      data_offset_ += table.bsize;
      if (!is_bound) throw_engine_error(kRedescribedFragments);
    } else {
      data_offset_ += add_fragment_table(index_, first_id, content_.view(), data_offset_);
      shorten_cut_block(first_id);
    }
    version_last_ids_.resize(index_.ver.size());
    if (!table.fragments.empty()) {
      const auto last_id = static_cast<uint32_t>(first_id + table.fragments.size() - 1);
      version_last_ids_.back() = std::max(version_last_ids_.back(), last_id);
    }
    // A lost c block held the size of its version's data; its fragment tables tell it again.
    if (!version_is_lost_) return;
    index_.ver.back().csize += table.bsize;
    index_.cblock_bytes += table.bsize;
  }

  // The d blocks of a version end where its h blocks begin. One that a table places beyond that was cut short, as by a
  // part of -chunk that was emptied: it is read up to there, and is damaged, rather than taken to overlap the blocks
  // of later versions. An index file, whose versions announce no data, describes d blocks that are elsewhere.
  void shorten_cut_block(uint32_t first_id) {
    if (index_.ver.back().csize <= 0 && !version_is_lost_) return;
    const auto block = std::ranges::lower_bound(index_.block, first_id, {}, &Block::start);
    if (block == index_.block.end() || block->start != first_id) return;
    block->bsize = std::clamp<int64_t>(block_offset_ - block->offset, 0, block->bsize);
  }

  // A version that numbers its fragments as one read before it does has one of them in the wrong place, as the part of
  // another archive is. A version in its place names as its first fragment the one after all that were read before
  // it, and the version after it names the one after its own. The numbers are the claimant's when the next version
  // goes on from its last one, and the earlier version is neither in line with the one before it nor followed by one in
  // line: then the blocks of the earlier version are left out; otherwise the claimant's tables are. The files that need
  // what is left out are named as they are restored. `next_first_id` is what the next version's c block names.
  void settle_claims(std::optional<uint32_t> next_first_id) {
    if (claims_.empty()) return;
    const size_t claimant = claims_.front().version;
    const bool is_continued = next_first_id && *next_first_id == version_last_ids_.at(claimant) + 1;
    for (const Claim& claim : std::exchange(claims_, {})) {
      const FragmentTable table = parse_fragment_table(claim.content);
      const Block* holder_block = index_.block_of(claim.first_id);
      const size_t holder = holder_block != nullptr ? version_at(holder_block->offset) : claim.version;
      if (is_continued && !is_in_line(holder) && !is_in_line(holder + 1)) {
        leave_out_blocks_claimed_by(claim, table.fragments.size());
        add_fragment_table(index_, claim.first_id, claim.content, claim.data_offset);
      } else {
        report_left_out(claim.version, claim.data_offset, claim.first_id, table.fragments.size(), holder);
      }
    }
  }

  // The first version has none before it to be in line with.
  bool is_in_line(size_t version) const {
    return version > 1 && version < version_first_ids_.size() &&
           version_first_ids_[version] == index_.ver[version].first_fragment;
  }

  void leave_out_blocks_claimed_by(const Claim& claim, size_t count) {
    const auto end = static_cast<uint32_t>(claim.first_id + count);
    std::erase_if(index_.block, [&](const Block& block) {
      if (block.start >= end || claim.first_id >= block.start + block.frags) return false;
      report_left_out(version_at(block.offset), block.offset, block.start, block.frags, claim.version);
      std::fill_n(index_.ht.begin() + block.start, block.frags, HT{.usize = HT::kUndescribed});
      return true;
    });
  }

  void report_left_out(size_t version, int64_t offset, uint32_t first_id, size_t count, size_t owner) {
    if (!std::exchange(index_.ver[version].damaged, true)) ++summary_.misplaced_versions;
    print_notice(
        "89685: Version %zu in %s stores fragments %u to %zu, which version %zu in %s numbers as its own: "
        "they are left out\n",
        version, part_at(offset).c_str(), first_id, first_id + count - 1, owner,
        part_at(index_.ver[owner].offset).c_str());
    engine::set_last_error_text("Fragments claimed twice");
  }

  size_t version_at(int64_t offset) const {
    size_t version = 1;
    while (version + 1 < index_.ver.size() && index_.ver[version + 1].offset <= offset) ++version;
    return version;
  }

  // No checksum covers a block's name, and a wrong number would give files the fragments of others. So a number that
  // neither follows the last id nor is the c block's must be that of the d block. An index file has no d blocks, but
  // the gaps that repack makes are all in the first version.
  bool is_misnumbered(uint32_t first_id) const {
    const bool opens_version = first_id == version_first_id_ && data_offset_ == index_.ver.back().data_offset;
    if (first_id == index_.ht.size() || opens_version || summary_.skipped_blocks > 0) return false;
    if (index_.ver.back().csize == 0) return index_.ver.size() > 2;
    return data_block_number(in_, data_offset_).value_or(first_id) != first_id;
  }

  void begin_version(const JournalBlockName& name) {
    settle_claims(name.number);
    const int64_t date = name.date;
    const bool has_size = content_.size() >= sizeof(int64_t);
    const auto csize = has_size ? static_cast<int64_t>(read_u64_le(content_.bytes())) : 0;
    const int64_t data_offset = consumed_offset() + 1;  // the end-of-block byte is still to come
    const int64_t until_date = has_size ? date_before_until(date, data_offset + csize) : date;
    open_versions_lost_before(block_offset_, until_date);
    take_damage();
    version_first_id_ = name.number;
    if (!has_size) throw_engine_error("c block too small");
    print_debug3("27424: jump %s\n", format_thousands(csize).c_str());
    close_version();
    data_offset_ = data_offset;
    const bool is_misplaced = !stopped_ && check_fragment_order(name.number);
    if (stopped_ || ends_journal(until_date, csize)) {
      stopped_ = true;
      summary_.end_offset = block_offset_;
      return;
    }
    last_used_block_ = block_offset_;
    index_.cblock_bytes += static_cast<uint64_t>(csize);
    if (csize != 0) end_of_data_ = data_offset_ + csize;
    start_version({.date = date,
                   .lastdate = date,
                   .offset = block_offset_,
                   .data_offset = data_offset_,
                   .csize = csize,
                   .first_fragment = static_cast<uint32_t>(index_.ht.size()),
                   .damaged = is_misplaced || check_fragment_gap(name.number)});
    version_first_ids_.resize(index_.ver.size());
    version_first_ids_.back() = name.number;
    date_votes_.push_back({block_offset_, date});
    awaits_records_ = csize > 0;
  }

  // The c block of each version names its first new fragment, which follows all that the versions before it stored.
  // The versions read before the one that begins here that stored that fragment or later ones are in parts that come
  // after its part, or in the part of another archive. Each is named and marked damaged, as their records change files
  // in another order than they were added, or claim fragments of others. Returns whether there are any.
  bool check_fragment_order(uint32_t first_id) {
    const size_t number = index_.ver.size();
    if (first_id >= index_.ht.size()) return false;
    bool is_misplaced = false;
    for (size_t earlier = 1; earlier < std::min(number, version_last_ids_.size()); ++earlier) {
      if (version_last_ids_[earlier] < first_id) continue;
      is_misplaced = true;
      if (!std::exchange(index_.ver[earlier].damaged, true)) ++summary_.misplaced_versions;
      print_notice(
          "89684: Version %zu in %s numbers its fragments from %u, where those of version %zu in %s go: the "
          "parts are out of order, or of another archive\n",
          number, part_at(block_offset_).c_str(), first_id, earlier, part_at(index_.ver[earlier].offset).c_str());
      engine::set_last_error_text("Parts out of order");
    }
    summary_.misplaced_versions += int{is_misplaced};
    return is_misplaced;
  }

  // Only the first version may leave numbers out, as repack does. Where nothing before has been lost, a later one
  // that does follows a version that is missing, or is of another archive.
  bool check_fragment_gap(uint32_t first_id) {
    const size_t number = index_.ver.size();
    if (first_id <= index_.ht.size() || number == 1 || summary_.skipped_blocks > 0) return false;
    if (std::ranges::any_of(index_.ver, &Version::damaged)) return false;
    print_notice(
        "89686: Version %zu in %s numbers its fragments from %u, where %zu comes next: a version before it is "
        "missing, or it is of another archive\n",
        number, part_at(block_offset_).c_str(), first_id, index_.ht.size());
    engine::set_last_error_text("Parts out of order");
    ++summary_.misplaced_versions;
    return true;
  }

  void report_unplaced_parts() {
    const std::vector<FileEntry>& parts = in_.parts();
    for (const size_t part : in_.unplaced_parts()) {
      int64_t start = 0;
      for (size_t i = 0; i < part; ++i) start += parts[i].size;
      size_t before = 1;
      while (before < index_.ver.size() && index_.ver[before].offset <= start) ++before;
      print_notice(
          "89687: %s cannot be decrypted, as it begins with no block within %s of where the parts before it "
          "end: the versions in it and behind it, after version %zu, are lost\n",
          parts[part].name.c_str(), format_size(kPartSearchReach).c_str(), before - 1);
      engine::set_last_error_text("Part that cannot be decrypted");
      ++summary_.unplaced_parts;
    }
  }

  const std::string& part_at(int64_t offset) const {
    const std::vector<FileEntry>& parts = in_.parts();
    for (const FileEntry& part : parts) {
      if (offset < part.size) return part.name;
      offset -= part.size;
    }
    return parts.back().name;
  }

  // The date by which -until judges a version before its other blocks are read. One that its c block gives is taken
  // unless it is after -until, or before the version before: then the one that the c block and the block behind the
  // d blocks agree on, if that is of the version.
  int64_t date_before_until(int64_t date, int64_t after_data) const {
    const int64_t previous = index_.ver.back().date;
    if (query_.until < kEarliestVersionDate || (date <= query_.until && date >= previous)) return date;
    const std::optional<JournalBlockName> next = block_name_at(in_, after_data);
    if (!next || (next->type != 'h' && next->type != 'i')) return date;
    return agreed_date({{0, date}, {0, next->date}}, previous).value_or(date);
  }

  // The parts of the versions that the parts before the one that begins at `offset` have lost. With -chunk a version
  // may span parts, so the empty ones just before it are known to have held one version only, if the version before
  // ended with the part before them.
  std::vector<FileEntry> parts_of_lost_versions(int64_t offset) {
    std::deque<PartStart>& starts = parts_.starts;
    while (!starts.empty() && starts.front().offset < offset) starts.pop_front();
    if (starts.empty() || starts.front().offset != offset || !found_journal_) return {};  // a stream has one version
    PartStart part = std::move(starts.front());
    starts.pop_front();
    if (parts_.is_chunked) {
      if (part.emptied_before.empty() || !follows_whole_version()) return {};
      return {part.emptied_before.front()};
    }
    const size_t next = index_.ver.size();
    if (part.version < next + part.emptied_before.size()) return part.emptied_before;  // parts that held several
    return {parts_.by_version.begin() + static_cast<std::ptrdiff_t>(next),
            parts_.by_version.begin() + static_cast<std::ptrdiff_t>(part.version)};
  }

  // At `offset` a part begins, with a c block or with damage; `next_date` is the date of the version whose c block is
  // there. The damage found in the parts of the lost versions is theirs.
  void open_versions_lost_before(int64_t offset, std::optional<int64_t> next_date) {
    const std::vector<FileEntry> parts = parts_of_lost_versions(offset);
    if (parts.empty()) return;
    int64_t parts_start = offset;
    for (const FileEntry& part : parts) parts_start -= part.size;
    if (unattributed_damage_ && first_unattributed_offset_ < parts_start) take_damage();
    unattributed_damage_ = false;
    const bool until_date = query_.until >= kEarliestVersionDate;
    if (until_date && next_date > query_.until) return;  // not known to be dated before -until
    close_version();
    const int64_t lost_date = index_.ver.size() > 1 ? index_.ver.back().lastdate : next_date.value_or(0);
    for (const FileEntry& part : parts) {
      if (!until_date && std::ssize(index_.ver) > query_.until) {
        summary_.limited = stopped_ = true;
        summary_.end_offset = offset;
        return;
      }
      print_notice("89680: Version %zu was in %s, which is %s: its files are missing or stale\n", index_.ver.size(),
                   part.name.c_str(),
                   part.size > 0           ? "damaged"
                   : fileexists(part.name) ? "empty"
                                           : "missing");
      engine::set_last_error_text("Version lost with its part");
      start_version({.date = lost_date,
                     .lastdate = lost_date,
                     .offset = offset,
                     .data_offset = offset,
                     .first_fragment = static_cast<uint32_t>(index_.ht.size()),
                     .damaged = true});
      last_records_block_ = UINT32_MAX;  // it has no blocks: any found after damage begins another version
      goes_on_after_part_ = parts_.is_chunked;
    }
  }

  bool follows_whole_version() const { return !unattributed_damage_ && !awaits_records_ && !walks_data_; }

  // The files of a version are in its i blocks. One that stored data but has none has lost all its files, unless a
  // damaged block, which has been reported, held them.
  void close_version() {
    settle_version_date();
    if (!std::exchange(awaits_records_, false) || summary_.skipped_blocks > skipped_before_version_) return;
    print_notice("89673: Version %zu has lost its file records: its files are missing\n", index_.ver.size() - 1);
    engine::set_last_error_text("Version without file records");
    ++summary_.unrecorded_versions;
  }

  // Rather than answer for the last version as if it were the one asked for.
  void check_until_version() {
    const bool ends_early = summary_.limited || summary_.truncated;
    if (query_.until >= kEarliestVersionDate || query_.until < std::ssize(index_.ver) || ends_early) return;
    print_notice("89678: There is no version %" PRId64 ": the last one is version %zu\n", query_.until,
                 index_.ver.size() - 1);
    engine::set_last_error_text("No such version");
    summary_.beyond_last = true;
  }

  // Whether the version is unfinished, beyond -until or cut short. `date` is the one by which -until judges it.
  bool ends_journal(int64_t date, int64_t csize) {
    if (csize < 0 || is_committed_since_opened(csize)) {
      print_message("89305: Incomplete transaction ignored\n");
      summary_.uncommitted = true;
      return true;
    }
    summary_.limited = (query_.until >= kEarliestVersionDate ? date : std::ssize(index_.ver)) > query_.until;
    if (summary_.limited) {
      // Parts that were swapped or replaced show only in the order of their dates: the version after the last one
      // asked for still tells whether that one is in its place.
      check_date_order(index_.ver.size(), date);
      return true;
    }
    summary_.truncated = reaches_beyond_stream(csize);
    if (summary_.truncated) {
      report_skipped(block_offset_, "unexpected end of file");
      print_notice("89679: Version %zu is cut short: it is left out\n", index_.ver.size());
      unattributed_damage_ = false;  // the version is not in the index
    }
    return summary_.truncated;
  }

  bool reaches_beyond_stream(int64_t csize) const { return csize > 0 && csize >= in_.totalsize() - data_offset_; }

  // The stream ends where the archive ended when it was opened. A writer that has committed since then has given its
  // version a size that goes beyond that end: to this reader the version is as unfinished as it was then.
  bool is_committed_since_opened(int64_t csize) const {
    return reaches_beyond_stream(csize) && csize < in_.current_size() - data_offset_;
  }

  void print_heading(const std::string& archive) const {
    print_message("\n");
    if (query_.until == JournalQuery::kNoVersionLimit) {
      print_naming({archive}, "89319: %s: ", archive.c_str());
    } else {
      print_naming({archive}, "89319: %s -until %" PRId64 ": ", archive.c_str(), query_.until);
    }
  }

  void print_block_progress() const {
    const int64_t per_second = index_blocks_ * 1000 / (now_ms() - start_ms_ + 1);
    print_message("89278: Block %10s K %12s (block/s)\r", format_thousands(index_blocks_ / 1000).c_str(),
                  format_thousands(per_second).c_str());
  }

  void print_totals() const {
    const size_t versions = index_.ver.size() - 1;
    const std::string files = format_thousands(records_.file_count());
    const std::string bytes = format_thousands(summary_.end_offset);
    const std::string size = format_size(summary_.end_offset);
    if (g_verbose) {
      print_message("89836: %zu versions, %s records of files and folders, %s fragments, %s blocks, %s bytes (%s)\n",
                    versions, files.c_str(), format_thousands(std::ssize(index_.ht) - 1).c_str(),
                    format_thousands(index_blocks_).c_str(), bytes.c_str(), size.c_str());
    } else {
      print_message("89840: %zu versions, %s records of files and folders, %s bytes (%s)\n", versions, files.c_str(),
                    bytes.c_str(), size.c_str());
    }
    print_debug2("86897: dt size  %s\n", format_thousands(std::ssize(index_.dt)).c_str());
  }

  const JournalQuery& query_;
  ArchiveIndex& index_;
  InputArchive in_;
  std::unique_ptr<engine::BlockDecompressor> decompressor_;
  RecordCollector records_;
  JournalSummary summary_;
  const int64_t start_ms_ = now_ms();

  // The walk
  bool stopped_ = false;
  bool found_block_ = false;
  bool found_journal_ = false;
  bool first_segment_ = true;
  int64_t journal_start_ = 0;              // where the first block begins, behind the salt
  bool inside_damage_ = false;             // the bytes up to the next block belong to one that has been reported
  bool unattributed_damage_ = false;       // blocks have been skipped since the last one that was read
  int64_t first_unattributed_offset_ = 0;  // where the first of them began
  int64_t last_skipped_offset_ = 0;        // where the last of them began
  std::optional<int64_t> jump_target_;  // where the current version's d blocks end, if the walk has just jumped there
  int64_t index_blocks_ = 0;
  int64_t last_used_block_ = -1;             // the offset of the last journal block that went into the index
  uint32_t version_first_id_ = 0;            // according to its c block
  int64_t data_offset_ = 0;                  // of the d block that the next h block describes
  std::optional<int64_t> end_of_data_;       // where to go on after a c block
  std::string streamed_name_;                // the file that a nameless segment continues
  PartMap parts_;                            // with the starts that the walk has not reached
  std::vector<DateVote> date_votes_;         // of the current version
  std::vector<uint32_t> version_last_ids_;   // by version number: the highest fragment id that its tables describe
  std::vector<uint32_t> version_first_ids_;  // and the first new one that its c block names
  std::vector<Claim> claims_;        // tables of the current version whose numbers an earlier version's tables describe
  bool awaits_records_ = false;      // the current version stored data, and no i block of it has come yet
  int skipped_before_version_ = 0;   // the skipped blocks when it began
  bool version_is_lost_ = false;     // its c block is lost, and its blocks were found by the walk
  bool goes_on_after_part_ = false;  // it was lost with a part of -chunk, and the blocks found next may be its own
  std::optional<int64_t> out_of_place_date_;  // of the blocks of an earlier version found among its own
  bool walks_data_ = false;                   // the walk passes over its d blocks, not knowing where they end
  bool has_tables_ = false;                   // an h block of it has been read
  uint32_t last_records_block_ = 0;           // the number of its last i block read

  // The current block
  bool passed_over_block_ = false;  // it has been read to its end without decoding
  int64_t block_offset_ = 0;
  double model_memory_ = 0;
  bool block_is_streamed_ = false;
  uint64_t block_output_ = 0;  // what its segments before the current one decoded to
  engine::StringBuffer content_;
};

bool has_block_after(const std::string& archive, int64_t offset) {
  constexpr std::string_view kBlockStart = "7kSt\xA0\x31\x83\xD3";
  InputArchive in(archive);
  std::string window(1 << 20, '\0');
  for (; offset < in.totalsize(); offset += std::ssize(window) - std::ssize(kBlockStart)) {
    in.seek(offset);
    if (contains({window.data(), in.read(window.data(), window.size())}, kBlockStart)) return true;
  }
  return false;
}

}  // namespace

JournalSummary read_archive(const std::string& archive, const JournalQuery& query, ArchiveIndex& index) {
  if (!find_stream_parts(archive).empty()) {
    const PartArray parts = build_partarray(archive);
    JournalSummary summary = JournalReader(archive, query, index).read();
    summary.has_hole = report_hole(parts);
    summary.emptied_parts = report_emptied_parts(parts);
    return summary;
  }
  if (!query.may_be_missing) {
    print_raw(archive + " not found.\n");
    engine::set_last_error_text(archive + " not found");
  }
  return {.missing = true};
}

bool damage_hides_blocks(const std::string& archive, const JournalSummary& journal) {
  if (journal.unclosed) return true;
  const bool stopped_on_purpose = journal.uncommitted || journal.truncated || journal.limited;
  return !stopped_on_purpose && journal.skipped_blocks > 0 && has_block_after(archive, journal.end_offset + 1);
}

std::optional<int64_t> agreed_date(const std::vector<DateVote>& votes, int64_t previous) {
  std::map<int64_t, int> counts;
  for (const DateVote& vote : votes) {
    if (is_calendar_date(vote.date)) ++counts[vote.date];
  }
  std::optional<int64_t> agreed;
  int most = 0;
  for (const auto& [date, count] : counts) {
    if (count > most || (count == most && *agreed < previous)) agreed = date;
    most = std::max(most, count);
  }
  return agreed;
}

VersionDate settle_version_date(size_t version, const std::vector<DateVote>& votes, int64_t previous_date) {
  VersionDate settled{.date = agreed_date(votes, previous_date).value_or(votes.front().date)};
  for (const DateVote& vote : votes) {
    if (vote.date == settled.date && is_calendar_date(vote.date)) continue;
    print_notice("89681: The block at %" PRId64 " of version %zu is dated %s, not %s: its name is damaged\n",
                 vote.offset, version, format_date(vote.date, g_utc).c_str(), format_date(settled.date, g_utc).c_str());
    engine::set_last_error_text("Block with a damaged name");
    ++settled.misdated_blocks;
  }
  return settled;
}

void report_lost_c_block(size_t version) {
  print_notice("89675: Version %zu has lost its c block: the blocks found after it are read as its own\n", version);
}

bool check_version_date_order(size_t version, int64_t date, int64_t previous_date) {
  if (date >= previous_date) return true;
  print_notice("89677: Version %zu is dated %s, before version %zu of %s: a part of it may come from another archive\n",
               version, format_date(date, g_utc).c_str(), version - 1, format_date(previous_date, g_utc).c_str());
  engine::set_last_error_text("Version dated before the one it follows");
  return false;
}

void check_password(InputArchive& in) {
  if (starts_like_an_archive(in)) return;
  print_message("89169: Wrong password: the archive cannot be read with this key\n");
  throw_engine_error("password incorrect");
}

bool starts_like_an_archive(InputArchive& in) {
  const int64_t start = in.tell();
  char bytes[kPlainArchiveHead] = {};
  const std::string_view head(bytes, in.read(bytes, sizeof bytes));
  in.seek(start);
  const std::string_view first = head.substr(0, 4);
  const bool is_block = first == "7kSt" || (first.starts_with("zPQ") && static_cast<signed char>(bytes[3]) > 0);
  return first.empty() || is_block || (!g_key && begins_like_a_plain_archive(head));
}

int64_t block_header_size(const engine::BlockDecompressor& decompressor) {
  return kBytesBeforeModel + std::ssize(decompressor.model_header());
}

std::optional<engine::SHA1::Digest> decompress_index_segment(engine::BlockDecompressor& decompressor,
                                                             IndexSegmentSize size, engine::StringBuffer& content) {
  content.truncate(0);
  content.set_limit(size.size);
  decompressor.limit_output(size.after + size.size);  // the limit counts from the block's start
  decompressor.set_output(&content);
  decompressor.decompress();
  const auto stored_sha1 = decompressor.read_segment_end();
  if (content.size() != size.size) throw_engine_error("bad block size");
  return stored_sha1;
}

void read_index_segment(engine::BlockDecompressor& decompressor, double model_memory, IndexSegmentSize size,
                        engine::StringBuffer& content) {
  if (model_memory > kMaxIndexBlockMemory) throw_engine_error("index block requires too much memory");
  const auto stored_sha1 = decompress_index_segment(decompressor, size, content);
  if (stored_sha1 && *stored_sha1 != engine::SHA1::of(content.view())) throw_engine_error("bad checksum");
}

uint32_t add_fragment_table(ArchiveIndex& index, uint32_t first_id, std::string_view content, int64_t data_offset) {
  auto [bsize, fragments] = parse_fragment_table(content);
  const size_t count = fragments.size();
  const size_t gap = first_id > index.ht.size() ? first_id - index.ht.size() : 0;
  if (first_id < 1 || first_id + count > UINT32_MAX || !is_affordable_gap(gap)) throw_engine_error("bad h fragment");

  int64_t bytes = 0;
  for (const HT& fragment : fragments) bytes += fragment.usize;
  for (HT& fragment : fragments) fragment.ratio = bytes > 0 ? bsize / static_cast<double>(bytes) : 0;

  if (redescribes_fragments(index, first_id, count)) throw_engine_error(kRedescribedFragments);
  index.hblock_bytes += bsize;
  if (count == 0) return bsize;
  const auto trailer_size = static_cast<int64_t>((count + 2) * sizeof(uint32_t));
  // Parts that are out of order bring the tables of a later version first; the list stays in the order of the ids.
  const auto place = std::ranges::upper_bound(index.block, first_id, {}, &Block::start);
  index.block.insert(place, {data_offset, bytes + trailer_size, bsize, first_id, static_cast<uint32_t>(count)});
  if (index.ht.size() < first_id + count) index.ht.resize(first_id + count, {.usize = HT::kUndescribed});
  std::ranges::copy(fragments, index.ht.begin() + first_id);
  return bsize;
}
