// consolidatebackup: makes a new managed backup of one part out of a managed backup or an ordinary archive.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "archive/archive_lock.h"
#include "archive/block_reader.h"
#include "archive/c_block.h"
#include "archive/index_file.h"
#include "archive/input_archive.h"
#include "archive/journal_reader.h"
#include "archive/output_archive.h"
#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "backup/backup_set.h"
#include "backup/hash_list.h"
#include "backup/merge.h"
#include "backup/part_check.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "foundation/work_file.h"
#include "hash/file_hash.h"
#include "hash/verified_copy.h"

namespace backup {
namespace {

// Why the command line cannot be honoured; null when it can.
const char* objection_to_consolidation(const Archiver& archiver) {
  if (archiver.files.size() != 1) return "85827: consolidate require one file parameter\n";
  if (has_wildcards(archiver.files[0]) || std::ranges::any_of(archiver.to_list, has_wildcards))
    return "85832: Do not use ? for backups\n";
  if (archiver.to_list.size() != 1 || extract_name_noext(archiver.to_list[0]).empty())
    return "85837: consolidate require one -to (the output zpaq)\n";
  return nullptr;
}

// Empty, after a message, when the part cannot be read.
std::string hash_part(const PendingFile& part, const char* algorithm, HashProgress* progress = nullptr) {
  std::string digest = filehash(tamlo_do_hash::from_name(algorithm), part.reading_path(), progress).digest;
  if (digest.empty())
    print_naming({part.name()}, "85984: Guru calculating %s hash for <<%s>>\n", algorithm, part.name().c_str());
  return digest;
}

bool create_hash_list(PendingFile& list, const std::string& text) try {
  File file = list.file().duplicate();
  file.write(text);
  file.sync();
  file.close();
  return true;
} catch (const FileError& error) {
  print_message("86000: Cannot write on backupfile\n");
  print_message("86001: %s\n", error.what());
  return false;
}

// A stage that returns false has said why. The new part, index and hash list are written under pending names, and
// nothing that exists is moved until all three are complete and checked; then they take the place of the old ones
// together.
class Consolidation {
 public:
  Consolidation(Archiver& archiver, const BackupSet& source, const BackupSet& output)
      : archiver_(archiver), source_(source), output_(output) {}

  int run() {
    const bool may_begin = find_source() && has_listed_parts() && spares_source() && has_free_part_numbers();
    if (!may_begin) return kStatusError;
    make_private_dirs(output_.first_part);
    pending_.emplace(output_);
    // The part first: its digests name a part that differs before its journal is read.
    if (!write_part() || !is_source_finished() || !write_index() || !write_hash_list()) return kStatusError;
    // Another run may have written the same output meanwhile.
    const bool replaces_part = g_force && path_exists(output_.first_part);
    // Once published, the older backup is gone: a run that ends before the test has passed says what took its place.
    bool published = false;
    const InterruptGuard stopped(InterruptStage::kArchive, [&] {
      if (published) report_published(replaces_part, true);
    });
    {
      const auto hold = hold_off_interrupt();
      if (!has_free_part_numbers() || !publish()) return kStatusError;
      published = true;
    }
    const int status = test_result();
    if (status != kStatusOk) report_published(replaces_part, false);
    return status;
  }

 private:
  bool is_backup() const { return source_name_ == source_.pattern; }

  bool find_source() {
    const bool has_parts = fileexists(source_.first_part);
    if (has_parts == fileexists(source_.plain_archive)) {
      print_message("%s %s <-> %s\n",
                    has_parts ? "85871: I am confused (normal zpaq and backup does co-exists)"
                              : "85881: Cannot find normal zpaq or backup",
                    source_.plain_archive.c_str(), source_.first_part.c_str());
      return false;
    }
    source_name_ = has_parts ? source_.pattern : source_.plain_archive;
    source_parts_ = find_parts(source_name_);
    return !report_hole(build_partarray(source_name_));
  }

  // A committed part that was lost and replaced by an empty one looks like a filled hole; only the list knows better.
  bool has_listed_parts() {
    if (!is_backup()) return true;
    const ScopedOverride every_row_from(g_rangefrom, 0), every_row_to(g_rangeto, 0);
    list_ = read_hash_list(source_.companions.hash_list);
    if (!list_) return false;
    relocate_parts(list_->parts, extract_path(source_.pattern), NameMapping{});
    return have_listed_sizes(list_->parts);
  }

  bool spares_source() const {
    const std::string outputs[] = {output_.first_part, output_.plain_archive, output_.companions.index,
                                   output_.companions.hash_list};
    const std::string companions[] = {source_.companions.hash_list, source_.companions.index};
    return std::ranges::none_of(
        outputs, [&](const std::string& name) { return report_harm_to_backup(name, source_name_, companions); });
  }

  // Readers would take the later parts of an old backup for the continuation of the new one.
  bool has_free_part_numbers() const {
    for (const FileEntry& part : scan_backup_parts(output_.pattern)) {
      if (g_force && part.name == output_.first_part) continue;
      print_naming({part.name}, "85967: The output already has the part <<%s>>\n", part.name.c_str());
      print_message("85968: guru for consolidate\n");
      return false;
    }
    return true;
  }

  // No version could ever be added behind an unfinished one. A wrong password shows here too.
  bool is_source_finished() const {
    JournalQuery query;
    query.skip_names = true;
    query.quiet = true;
    ArchiveIndex index;
    int64_t complete_bytes = read_archive(source_name_, query, index).end_offset;
    for (const FileEntry& part : source_parts_) {
      complete_bytes -= part.size;
      if (complete_bytes >= 0) continue;
      print_naming({part.name}, "85885: Unfinished version in <<%s>>: trim or remove it first\n", part.name.c_str());
      return false;
    }
    return true;
  }

  // An ordinary archive has no list that vouches for its parts, so every block of the copy is decoded and checked.
  bool write_index() {
    JournalQuery query;
    query.quiet = true;
    ArchiveIndex index;
    const JournalSummary journal =
        read_archive(is_backup() ? source_name_ : pending_->part.reading_path(), query, index);
    if (journal.status() != kStatusOk) {
      print_message("85938: The source's journal is damaged\n");
      return false;
    }
    if (!is_backup() && report_damaged_block(InputArchive(pending_->part.reading_path()), index)) {
      print_message("85971: The source's data is damaged: nothing consolidated\n");
      return false;
    }
    InputArchive in(source_name_);
    OutputArchive out({.name = pending_->index.path(),
                       .key = g_key,
                       .salt = in.salt() ? index_salt(*in.salt()) : engine::Salt{},
                       .own_file = &pending_->index.file(),
                       .reports_loss = false});
    copy_journal_to_index(in, index.ver, journal.end_offset, out);
    out.close();
    if (pending_->index.file().size() >= kCBlockSize) return true;
    print_message("85939: New index file size too small\n");
    return false;
  }

  bool write_part() {
    if (is_backup()) {
      // The hash list checks the parts as they are read; only a reading of the copy tells what reached the disk.
      const ScopedOverride verify(g_verify, true);
      if (merge_parts_into(source_name_, pending_->part, list_) == kStatusOk) return true;
      print_message("85968: guru for consolidate\n");
      return false;
    }
    if (!copy_file_to_folder(source_name_, pending_->part.path(), into_own_file(pending_->part.file(), g_verify))
             .empty())
      return true;
    print_naming({source_name_, output_.first_part}, "85965: something wrong during filecopy, abort %s=> %s\n",
                 source_name_.c_str(), output_.first_part.c_str());
    return false;
  }

  bool write_hash_list() {
    const std::string& part = g_archive = output_.first_part;
    const int64_t size = pending_->part.file().size();
    const char* algorithm = g_backupxxh3 ? "XXH3" : "MD5";
    print_naming({part}, "85975: Getting %s on %s\n", algorithm, part.c_str());
    HashProgress progress(now_ms(), size);
    const std::string hash = hash_part(pending_->part, algorithm, &progress);
    const std::string quick = hash_part(pending_->part, "QUICK");
    if (hash.empty() || quick.empty()) return false;

    print_message("\n");
    print_naming({part}, "85989: final %s %s: %s\n", hash.c_str(), algorithm, part.c_str());
    print_message("85990: Doing backup stuff\n");
    print_naming({output_.companions.hash_list}, "85994: Creating backup txt %s\n",
                 output_.companions.hash_list.c_str());
    const std::string header =
        std::string(kBackupListSignature) +
        format_text("1|%s|%s|%s\n", format_date(now_decimal_date()).c_str(), algorithm, part.c_str());
    return create_hash_list(pending_->hash_list,
                            header + format_backup_list_line(hash, archiver_.checktxt, size, quick, part));
  }

  // Each file that the new ones replace stays under a ".bak" name; so does an ordinary archive of the output's name,
  // which readers would confuse with the backup. The old part is no longer needed. Without -force the part takes the
  // place of none, not even of one that another run published a moment ago; false, after a message, when one is there.
  bool publish() {
    const Publication outputs[] = {{&pending_->part, g_force ? Replace::kYes : Replace::kNo},
                                   {&pending_->index, Replace::kYes, true},
                                   {&pending_->hash_list, Replace::kYes, true}};
    const std::string plain[] = {output_.plain_archive};
    std::vector<std::string> kept;
    try {
      kept = publish_together(outputs, plain);
    } catch (const FileError& error) {
      report_failed_move(error.path());
      if (error.error_number() == EEXIST && !has_free_part_numbers()) return false;
      throw;
    }
    if (!kept[3].empty()) print_naming({kept[3]}, "85898: Renaming txt   to %s\n", kept[3].c_str());
    if (!kept[2].empty()) print_naming({kept[2]}, "85906: Renaming index to %s\n", kept[2].c_str());
    if (!kept[0].empty()) print_naming({kept[0]}, "85929: Renaming zpaq to %s\n", kept[0].c_str());
    return true;
  }

  void report_published(bool replaced_part, bool stopped) const {
    const std::string& part = output_.first_part;
    print_naming({part, source_name_}, "%s: <<%s>> holds the consolidation of <<%s>> now%s; %s\n",
                 stopped ? "85996" : "85997", part.c_str(), source_name_.c_str(),
                 replaced_part ? ", and the older part is gone" : "",
                 stopped ? "the run stopped before its test passed" : "its test failed");
    if (stopped)
      print_naming({output_.plain_archive},
                   "85998: Test the new backup with: kelvarium testbackup %s -verify -paranoid\n",
                   shell_quote(output_.plain_archive).c_str());
  }

  void report_failed_move(const std::string& path) const {
    const BackupCompanions& companions = output_.companions;
    if (path == companions.hash_list) print_message("85903: ===========> KAPUTT RENAMING txt\n");
    if (path == companions.index) print_message("85903: ===========> KAPUTT RENAMING index\n");
    if (path == output_.plain_archive) print_message("85934: ===========> KAPUTT RENAMING zpaq\n");
  }

  int test_result() {
    archiver_.archive = output_.plain_archive;
    archiver_.files = {output_.plain_archive};
    archiver_.to_list.clear();
    archiver_.index_folder.reset();
    const ScopedOverride verbose(g_verbose, true), verify(g_verify, true), paranoid(g_paranoid, true);
    return archiver_.testbackup();
  }

  Archiver& archiver_;
  const BackupSet& source_;
  const BackupSet& output_;
  std::string source_name_;  // its pattern, or its plain archive
  std::vector<FileEntry> source_parts_;
  std::optional<HashList> list_;  // of a backup
  // Beside the output's names.
  struct PendingFiles {
    explicit PendingFiles(const BackupSet& output)
        : part(output.first_part), index(output.companions.index), hash_list(output.companions.hash_list) {}
    PendingFile part, index, hash_list;
  };
  std::optional<PendingFiles> pending_;
};

}  // namespace
}  // namespace backup

int Archiver::consolidatebackup() {
  if (const char* objection = backup::objection_to_consolidation(*this)) {
    print_message("%s", objection);
    return kStatusError;
  }
  if (extract_path(files[0]).empty()) print_naming({files[0]}, "85843: fixed filename ./%s\n", files[0].c_str());
  const backup::BackupSet source(files[0], index_folder), output(to_list[0]);
  // The source is only read, and stays untouched: its pid file keeps a backup to it out.
  const std::optional<ArchiveLock> lock = ArchiveLock::take(output.pattern);
  if (!lock) return kStatusWarning;
  if (source.seems_running())
    return quit_for_pid_file(source, "85853: Quit because backup seems running. -space to bypass\n");
  source.finish_stopped_consolidation();
  output.finish_stopped_consolidation();
  until = kNoVersionLimit;  // the part gets every version, and so must the index
  return backup::Consolidation(*this, source, output).run();
}
