#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/index.h"
#include "archive/input_archive.h"
#include "engine/block_decompressor.h"
#include "foundation/run_end.h"
#include "foundation/selection.h"

// What to take from a journal, and how to name it. Archiver::journal_query fills it from the command line.
struct JournalQuery {
  static constexpr int64_t kNoVersionLimit = 99999999999999;

  FileSelection selection;
  int64_t until = kNoVersionLimit;  // a version number or a decimal date
  uint32_t all = 0;                 // above 0: every version's records, behind a prefix of that many digits
  bool versioned_names = false;     // that prefix is "0003|$1" rather than "0003/"
  bool skip_names = false;          // only versions and fragments are wanted
  int64_t streaming_date = 0;       // the date of the files of a streaming archive, which stores none

  bool quiet = false;           // no heading and no statistics
  bool may_be_missing = false;  // no line about a missing archive
  bool counts_name_kinds = false;
  bool reports_long_names = true;
  bool prints_totals = true;  // false: leaves out only the heading and the line of totals
};

struct JournalSummary {
  int64_t end_offset = 0;    // just after the last complete block: where the next version belongs
  int skipped_blocks = 0;    // damaged or missing, each reported on the console
  int unhashed_records = 0;  // left out under -stat, because add had failed to hash them
  // Also damage, and reported: records that name no file, and committed versions that stored data but have lost all
  // their records, so that their files are missing.
  int nameless_records = 0;
  int unrecorded_versions = 0;
  int backdated_versions = 0;  // dated before the version they follow: their parts may come from another archive
  int misdated_blocks = 0;     // whose names do not bear the date of their version's other blocks
  int misplaced_versions = 0;  // in parts that are out of order, as their fragment numbers show
  int unplaced_parts = 0;      // encrypted parts whose place in the keystream is not known
  bool has_hole = false;       // a number is missing, but a later one exists
  int emptied_parts = 0;       // parts of no bytes that a later one follows, each reported
  bool missing = false;        // there is no such archive
  bool uncommitted = false;    // an unfinished version begins at `end_offset`; no error
  bool truncated = false;      // the data of the committed version at `end_offset` is cut short; counts as skipped
  bool limited = false;        // a version beyond `until` begins at `end_offset`
  bool beyond_last = false;    // `until` is a version number after the last version; counts as an error
  bool unclosed = false;       // a block behind `end_offset` has lost its last byte, but its content is in the index

  int errors() const {
    return skipped_blocks + unhashed_records + nameless_records + unrecorded_versions + backdated_versions +
           misdated_blocks + misplaced_versions + unplaced_parts + int{has_hole} + emptied_parts + int{beyond_last};
  }
  // The least status of a command that needs the archive.
  int status() const { return missing ? kStatusError : errors() > 0 ? kStatusWarning : kStatusOk; }
};

// Reads the c, h and i blocks into an empty index, jumping over the d blocks. A damaged block is reported, counted
// and passed over, and its version marked damaged; the search for the next block begins just behind its tag. The
// blocks that follow a lost c block form a version of their own, and so does each part that was emptied, so that every
// later version keeps its number. A version is dated as most of its c, h and i blocks are; a block whose name bears
// another date is reported and counted, and its content is read. Throws on a wrong password, a file without any block,
// an I/O error or a lack of memory: after those nothing is known about where the journal ends.
[[nodiscard]] JournalSummary read_archive(const std::string& archive, const JournalQuery& query, ArchiveIndex& index);

// Damage can make the reader lose its way long before the end. Whether it did: blocks then lie behind `end_offset`.
// An unclosed block counts as one of them.
[[nodiscard]] bool damage_hides_blocks(const std::string& archive, const JournalSummary& journal);

// Some of its steps, for those who read an archive in their own way. All fail with an engine error.

// The date in the name of one of a version's c, h and i blocks, the c block's first.
struct DateVote {
  int64_t offset = 0;  // of the block
  int64_t date = 0;
};
// Every block of a version bears its date in its name, which no checksum covers: the date is the one that most of them
// give. Of those that as many give, the earliest that is not before `previous` is taken, since a date moved forward
// would move those of all later versions. Nothing when no vote gives a date that exists.
std::optional<int64_t> agreed_date(const std::vector<DateVote>& votes, int64_t previous);
struct VersionDate {
  int64_t date = 0;
  int misdated_blocks = 0;  // each named in a warning
};
// The agreed date, else the c block's; warns of each block that gives another, or none that exists.
VersionDate settle_version_date(size_t version, const std::vector<DateVote>& votes, int64_t previous_date);
// Warns that the version's c block is lost, and that the blocks found after it are read as the version's own.
void report_lost_c_block(size_t version);
// A version dated before the one it follows is a sign that parts of two archives have been put together: false, and a
// warning that names both.
bool check_version_date_order(size_t version, int64_t date, int64_t previous_date);
// Refuses a stream whose next bytes do not begin a block, unless, read without a password, they begin like a plain
// archive that is damaged. Leaves it where it was.
void check_password(InputArchive& in);
// The test that it makes.
bool starts_like_an_archive(InputArchive& in);
// The bytes from the locator tag to the end of the model, of the block just found.
int64_t block_header_size(const engine::BlockDecompressor& decompressor);
// What a c, h or i segment decodes to, as its comment announces, and what the segments before it in its block did.
struct IndexSegmentSize {
  uint32_t size = 0;
  uint64_t after = 0;
};
// Decompresses the c, h or i segment whose comment has just been read, and returns its stored SHA-1.
// read_index_segment also checks that, and the memory that the model needs.
std::optional<engine::SHA1::Digest> decompress_index_segment(engine::BlockDecompressor& decompressor,
                                                             IndexSegmentSize size, engine::StringBuffer& content);
void read_index_segment(engine::BlockDecompressor& decompressor, double model_memory, IndexSegmentSize size,
                        engine::StringBuffer& content);
// Enters the h block of the d block at `data_offset` into the index, and returns that d block's stored size.
uint32_t add_fragment_table(ArchiveIndex& index, uint32_t first_id, std::string_view content, int64_t data_offset);
