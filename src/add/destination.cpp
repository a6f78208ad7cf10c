#include "add/destination.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "add/indexed_parts.h"
#include "add/output_checks.h"
#include "add/settings.h"
#include "add/stopped.h"
#include "archive/block_reader.h"
#include "archive/input_archive.h"
#include "cli/archived_selection.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "hash/verified_copy.h"

namespace add {
namespace {

constexpr auto kSaltSize = static_cast<int64_t>(sizeof(engine::Salt));

// What is added goes into the file that the name leads to: into another user's, or one that others may write, it would
// be theirs to read. A link of the running user's own, or of root, may lead to the archive, or to a folder on the way.
void require_own_archive(const std::string& name, const File& file) {
  std::string leaf;
  std::ignore = open_own_parent(name, leaf);
  struct stat status {};
  if (lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode) && status.st_uid != 0 && status.st_uid != geteuid())
    throw RefusedFile(name, "a link of another user leads to it");
  if (!file) return;
  if (const auto reason = why_not_own(file.status(), Names::kAny)) throw RefusedFile(name, *reason);
}

// A closed File when there is no such file.
File lock_file(const std::string& name) {
  // A device or a pipe would look like an empty archive every time.
  if (struct stat status{}; stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
    throw RefusedFile(name, "it is not a regular file");
  // Some network file systems lock only what is open for writing, and append-only storage opens it only like this.
  File file = File::open(name, O_WRONLY | O_APPEND | O_NONBLOCK);
  if (!file) file = File::open_read(name);
  require_own_archive(name, file);
  if (file && !file.try_lock()) engine::throw_engine_error(name + " is being written by another process");
  return file;
}

JournalSummary read_journal(Archiver& archiver, const std::string& name, bool quiet) {
  JournalQuery query = archiver.journal_query({.quiet = quiet});
  query.selection = archived_selection(archiver);
  query.all = 0;
  query.may_be_missing = true;
  archiver.index = {};
  return read_archive(name, query, archiver.index);
}

engine::Salt required_salt(const std::string& name, const char* complaint) {
  const std::optional<engine::Salt> salt = read_salt(name);
  if (!salt) engine::throw_engine_error(complaint);
  return *salt;
}

engine::Salt new_salt() {
  print_debug3("61848: CREATING SALT____________________\n");
  return engine::random_salt();
}

// What the add builds on.
struct Footing {
  JournalSummary journal;
  PartArray parts;  // of a multipart archive
};

// What the reader has not seen must not be written over, unless -until asks for that.
void require_nothing_hidden(const Archiver& archiver, const std::string& name, const JournalSummary& journal) {
  const bool rolls_back = archiver.until != Archiver::kNoVersionLimit && !journal.unclosed;
  if (rolls_back || !damage_hides_blocks(name, journal)) return;
  engine::throw_engine_error(format_text("%s is damaged at offset %s, and adding would overwrite the blocks behind it",
                                         name.c_str(), format_thousands(journal.end_offset).c_str()));
}

// Extraction refuses the whole archive once its fragment tables are out of order, the new version included.
void require_sound_blocks(const std::string& name, const char* fault) {
  if (fault == nullptr) return;
  engine::throw_engine_error(format_text(
      "the block table of %s is unsound (%s), so a version added to it could not be extracted", name.c_str(), fault));
}

// Parts are never cut or rewritten, so a new one can only follow a journal that was read to its very end. Those
// behind its end are what an add that did not finish left, unless damage made the reader stop early. So are empty
// ones there, except in a backup, which reuses the number of an empty last part and lets empty parts fill holes.
void require_complete_parts(const PartArray& parts, const JournalSummary& journal, bool is_backup) {
  if (const std::vector<std::string> emptied = emptied_parts(parts.partarray); !emptied.empty())
    engine::throw_engine_error(emptied.front() + " is empty, but a later part follows: cannot add behind it");
  const int64_t journal_start = g_key ? kSaltSize : 0;
  const bool ends_on_purpose = journal.uncommitted || journal.skipped_blocks == 0;
  std::vector<std::string> leftovers;
  int64_t end = 0;
  for (const FileEntry& part : parts.partarray) {
    const int64_t start = std::exchange(end, end + part.size);
    const bool is_empty_leftover = !is_backup && part.size == 0 && start == journal.end_offset && start > 0;
    if (end <= journal.end_offset && !is_empty_leftover) continue;
    if (std::max(start, journal_start) < journal.end_offset || !ends_on_purpose)
      engine::throw_engine_error("the journal ends before the end of " + part.name + ": cannot add a part behind it");
    leftovers.push_back(part.name);
  }
  if (!leftovers.empty()) refuse_leftovers(leftovers);
  if (end != journal.end_offset) engine::throw_engine_error("archive access is intermittent");
}

// The index must be whole: it alone tells where the new part begins and which fragments and files there are.
void require_sound_index(const Archiver& archiver, const Destination& destination, const JournalSummary& journal) {
  const ArchiveIndex& index = archiver.index;
  const std::string& name = destination.index_name;
  if (index.cblock_bytes > 0) engine::throw_engine_error("index is a regular archive");
  if (archiver.until != Archiver::kNoVersionLimit) engine::throw_engine_error("cannot truncate with an index");
  if (journal.skipped_blocks > 0) {
    engine::throw_engine_error(
        format_text("the index %s is damaged: %d blocks fail their checks", name.c_str(), journal.skipped_blocks));
  }
  require_nothing_hidden(archiver, name, journal);
  // Its d blocks are elsewhere, so only the order of the fragment numbers tells.
  const bool unordered =
      std::ranges::adjacent_find(index.block, std::greater_equal{}, &Block::start) != index.block.end();
  require_sound_blocks(name, unordered ? "unordered frags" : nullptr);
  require_parts_as_indexed(destination.pattern, name, index, journal.end_offset);
  if (path_exists(destination.arcname)) {
    engine::set_last_error_text(destination.arcname + " archive exists");
    engine::throw_engine_error(destination.arcname + ": archive exists");
  }
}

// The reader has named the first missing part.
[[noreturn]] void refuse_hole(const PartArray& parts) {
  print_message(
      "62474: Later parts follow the missing <<%s>>: put it back, then run again; one that was empty can be "
      "made again as an empty file\n",
      parts.nextpart.c_str());
  throw Stopped{};
}

// The one judgement of whether the new version may go where the journal ends. Nothing has been written yet.
void require_fit(const Archiver& archiver, const Destination& destination, const Footing& footing) {
  if (!destination.index_name.empty() && !destination.backup)
    return require_sound_index(archiver, destination, footing.journal);
  require_sound_blocks(destination.pattern, find_block_list_fault(archiver.index));
  if (footing.journal.has_hole) refuse_hole(footing.parts);
  if (destination.is_new_part)
    return require_complete_parts(footing.parts, footing.journal, destination.backup.has_value());
  require_nothing_hidden(archiver, destination.arcname, footing.journal);
}

Footing choose_single_file(Archiver& archiver, Destination& destination, bool quiet) {
  destination.arcname = archiver.archive;
  destination.lock = lock_file(archiver.archive);
  Footing footing{.journal = read_journal(archiver, archiver.archive, quiet)};
  const JournalSummary& journal = footing.journal;
  destination.read_errors = journal.skipped_blocks;
  if (journal.missing) return footing;
  if (!destination.lock) engine::throw_engine_error("archive access is intermittent");
  destination.resume_at = journal.end_offset;
  const File reader = File::open_read(archiver.archive);
  if (!reader || !is_same_file(reader.status(), destination.lock.status()))
    engine::throw_engine_error("archive access is intermittent");
  destination.found_tail = read_tail(reader, journal.end_offset);
  destination.before = file_info_of(destination.lock.status());
  return footing;
}

// The parts may have been moved away: the index alone tells what they hold.
Footing choose_indexed_part(Archiver& archiver, Destination& destination, bool quiet) {
  destination.index_name = g_index;
  require_own_or_missing(g_index);
  destination.lock = lock_file(g_index);
  Footing footing{.journal = read_journal(archiver, g_index, quiet)};
  if (footing.journal.skipped_blocks == 0 &&
      bring_index_up_to_parts(archiver.archive, g_index, archiver.index, footing.journal.end_offset))
    footing.journal = read_journal(archiver, g_index, quiet);
  const JournalSummary& journal = footing.journal;
  const ArchiveIndex& index = archiver.index;
  destination.read_errors = journal.skipped_blocks;
  if (!journal.missing) destination.index_resume_at = journal.end_offset;
  if (index.ver.size() > 1) destination.offset = journal.end_offset + static_cast<int64_t>(index.hblock_bytes);
  destination.arcname = make_part_name(archiver.archive, std::ssize(index.ver));
  // Those that stayed on disk are checked against the index, and must not change before the commit.
  destination.earlier_parts = note_parts(parts_on_disk(archiver.archive));
  if (has_wildcards(archiver.archive) && destination.arcname == make_part_name(archiver.archive, 0))
    engine::throw_engine_error("too many archive parts");
  return footing;
}

// An empty last part is what a backup leaves when it dies at once; its number is used again.
void drop_empty_last_part(PartArray& parts, const std::string& pattern) {
  print_debug2("59752: the last piece |%s|\n", parts.lastpart.c_str());
  if (!multipart_name_matches(parts.lastpart, pattern))
    return print_debug3("60095: NOT a backup part |%s|\n", parts.lastpart.c_str());
  print_debug3("60085: IS backup part |%s|\n", parts.lastpart.c_str());
  const bool starts_with_salt = g_key && parts.partarray.size() == 1;
  if (parts.partarray.back().size > (starts_with_salt ? kSaltSize : 0))
    return print_debug3("60097: Last piece >0, do nothing  |%s|\n", parts.lastpart.c_str());

  print_message("60088: File length 0   |%s|\n", parts.lastpart.c_str());
  print_message("60091: Delete lastpiece|%s|\n", parts.lastpart.c_str());
  if (std::remove(parts.lastpart.c_str()) != 0) raise_runtime_error(parts.lastpart);
  parts = survey_parts(pattern, {});
  print_message("60090: Going back to   |%s|\n", parts.nextpart.c_str());
}

void name_backup_files(const Archiver& archiver, Destination& destination) {
  const BackupCompanions& backup =
      destination.backup.emplace(backup_companions(archiver.archive, archiver.index_folder));
  destination.index_name = backup.index;
  require_own_or_missing(backup.index);
  if (fileexists(backup.index)) {
    // A first run that was killed leaves nothing in the index but the salt of a part that is gone.
    const int64_t size = prendidimensionefile(backup.index);
    destination.index_resume_at = size > kSaltSize ? size : 0;
  }
  print_verbose("59944: Backup index     : <<%s>>\n", backup.index.c_str());
  print_verbose("59944: Backup txt       : <<%s>>\n", backup.hash_list.c_str());
  print_verbose("60329: Pid file         : <<%s>>\n", backup.pid_file.c_str());
  print_verbose("59499: Multipart archive: <<%s>>\n", archiver.archive.c_str());
  if (destination.parts > 0 && !fileexists(backup.hash_list))
    print_message("59526: Backup file does not exists! %s\n", backup.hash_list.c_str());
}

void trace_first_chunk(const PartArray& parts) {
  print_debug("37946: changed thefilename to %s\n", parts.nextpart.c_str());
  if (!g_debug4) return;
  const std::string total = format_thousands(parts.total_size);
  print_message("38761: is firstchunk %d\n", parts.partarray.empty());
  print_message("38402: chunkedoutput count %s total size %21s\n",
                format_thousands(std::ssize(parts.partarray)).c_str(), total.c_str());
  print_message("38404: last %s next %s\n", parts.lastpart.c_str(), parts.nextpart.c_str());
  print_message("38769: previoussize %s\n", total.c_str());
}

Footing choose_next_part(Archiver& archiver, Destination& destination, bool quiet) {
  // The journal reader looks for a hole among them.
  Footing footing{.parts = survey_parts(archiver.archive, {})};
  PartArray& parts = footing.parts;
  // The reader finds no archive, and so no hole, without part 1.
  if (parts.partarray.empty() && report_hole(build_partarray(archiver.archive)))
    engine::throw_engine_error(parts.nextpart + " is missing, but later parts exist: cannot add it");
  if (parts.nextpart.empty()) engine::throw_engine_error("84285: too many archive parts");
  // A running add holds the last part that it found, and the first one that it made.
  destination.lock = lock_file(parts.lastpart);
  if (is_backup_run()) drop_empty_last_part(parts, archiver.archive);
  footing.journal = read_journal(archiver, archiver.archive, quiet);
  const JournalSummary& journal = footing.journal;

  destination.read_errors = journal.skipped_blocks;
  destination.arcname = parts.nextpart;
  destination.offset = parts.total_size;
  destination.parts = std::ssize(parts.partarray);
  destination.earlier_parts = note_parts(parts.partarray);
  destination.is_new_part = true;
  print_debug3("61321: archive %s arcname, parts+1 %s %ld\n", archiver.archive.c_str(), parts.nextpart.c_str(),
               parts.next_partinteger);
  if (path_exists(destination.arcname)) engine::throw_engine_error("part exists");
  if (g_chunk != 0) trace_first_chunk(parts);
  if (is_backup_run()) name_backup_files(archiver, destination);
  return footing;
}

engine::Salt choose_salt(const Destination& destination) {
  if (!destination.backup && destination.index_resume_at)
    return index_salt(required_salt(destination.index_name, "cannot read salt from index"));
  if (destination.offset == 0 && !destination.resume_at) return new_salt();
  const std::string first_part = make_part_name(destination.pattern, 1);
  if (!fileexists(first_part)) engine::throw_engine_error("archive first part not found");
  return required_salt(first_part, "cannot read salt");
}

}  // namespace

int64_t Destination::header_pos() const { return resume_at.value_or(g_key && offset == 0 ? kSaltSize : 0); }

OutputTarget Destination::archive_target() const {
  OutputTarget target{.name = arcname,
                      .key = g_key,
                      .salt = salt,
                      .offset = offset,
                      .resume_at = resume_at,
                      .found_tail = found_tail,
                      .earlier_parts = earlier_parts};
  if (g_chunk != 0) target.chunks = {.pattern = pattern, .size = g_chunk, .first_number = parts + 1};
  return target;
}

OutputTarget Destination::index_target() const {
  return {.name = index_name,
          .key = g_key,
          .salt = index_salt(salt),
          .resume_at = index_resume_at,
          .cut_back_on_failure = true};
}

Destination find_destination(Archiver& archiver, bool quiet) {
  Destination destination{.pattern = archiver.archive};
  const Footing footing = !g_index.empty() && !is_backup_run() ? choose_indexed_part(archiver, destination, quiet)
                          : has_wildcards(archiver.archive)    ? choose_next_part(archiver, destination, quiet)
                                                               : choose_single_file(archiver, destination, quiet);
  require_fit(archiver, destination, footing);
  destination.first_part_existed = fileexists(make_part_name(archiver.archive, 1));
  if (g_key) destination.salt = choose_salt(destination);
  const int64_t header_pos = destination.header_pos();
  print_debug2("60594: header_pos  %s\n", format_thousands(header_pos).c_str());
  print_debug2("60645: g_crc_getheader %d\n", g_key && header_pos > 0 && header_pos <= kSaltSize);
  return destination;
}

int freeze_archive(const std::string& archive, uint64_t size_limit) {
  if (g_freeze.empty()) return kStatusOk;
  const File lock = lock_file(archive);
  if (!lock || static_cast<uint64_t>(lock.size()) <= size_limit) return kStatusOk;
  print_message("61560: Freezing archive size %s vs maxsize %s\n", format_thousands(lock.size()).c_str(),
                format_thousands(static_cast<int64_t>(size_limit)).c_str());
  const std::string copy = copy_file_to_folder(archive, g_freeze, {.verify = true});
  if (copy.empty()) {
    print_message("34971: ERROR doing -freeze from %s to %s\n", archive.c_str(), g_freeze.c_str());
    return kStatusError;
  }
  sync_folder(containing_folder(copy));
  print_message("61561: Moved <<%s>> to <<%s>>\n", archive.c_str(), copy.c_str());
  print_message("61562: Deleting (by -freeze) <<%s>>\n", archive.c_str());
  if (std::remove(archive.c_str()) != 0) raise_runtime_error(archive);
  return kStatusOk;
}

}  // namespace add
