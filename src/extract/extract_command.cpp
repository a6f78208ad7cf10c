// x and e.

#include <algorithm>
#include <optional>
#include <tuple>

#include "archive/block_reader.h"
#include "archive/journal_format.h"
#include "archive/name_kinds.h"
#include "archive/unmatched_names.h"
#include "cli/archiver.h"
#include "engine/error.h"
#include "extract/archive_copies.h"
#include "extract/crc_stage.h"
#include "extract/disk_sink.h"
#include "extract/extractibility.h"
#include "extract/loading.h"
#include "extract/name_rewriter.h"
#include "extract/outputs.h"
#include "extract/paranoid_check.h"
#include "extract/ram_sink.h"
#include "extract/streamed_files.h"
#include "extract/target_folder.h"
#include "extract/version_folders.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"

namespace extract {

namespace {

// One extraction from one archive. The Archiver's options are as before when it is gone.
class ExtractRun {
 public:
  // Members are initialized in the order of their declaration, so name_mapping() runs after
  // to_list_ has emptied the targets for -stdout. until_ overrides the option with its own value:
  // this changes nothing yet, but brings the old value back after read_chosen_version() has set
  // another. -stdout gets one thread because StdoutSink can only take runs in order.
  ExtractRun(Archiver& archiver, Unpaired unpaired)
      : archiver_(archiver),
        threads_(g_stdout ? 1 : archiver.threads),
        until_(archiver.until, archiver.until),
        to_list_(archiver.to_list, g_stdout ? std::vector<std::string>() : archiver.to_list),
        naming_{archiver.name_mapping(), unpaired, rewrites_names(), archiver.filelength, archiver.all} {}

  // Goes from options to index, to outputs, to plan and then to writing; most stages can end the
  // run early with a status of their own. A disk run erases old files only in make_room(), so a
  // refusal before that leaves them as they were.
  int run() {
    if (g_stdout) reserve_standard_output();
    if (const std::optional<int> refusal = check_options()) return *refusal;
    // With -all the copy needs no selection, so it is made before the index is read here. A copy
    // of chosen files needs the plan and takes the repack() branch below.
    if (!archiver_.repack.empty() && archiver_.all != 0) return copy_whole_archive(archiver_);
    if (g_filelist) return print_stored_file_list();
    read_chosen_version();
    const std::vector<UnmatchedName> unmatched = find_unmatched_names(
        archiver_.files, archiver_.only_list, unmatched_exclusions_, naming_.mapping, archiver_.index.dt);
    if (const int refused = refuse_unmatched(unmatched); refused != kStatusOk) return refused;
    if (archiver_.index_folder) return copy_index(archiver_, journal_);

    if (naming_.rewrites) warn_name_rewriting();
    outputs_ = list_outputs(archiver_.index, naming_);
    // Counted before skip_existing() gets outputs_, for suits_stdout() and print_plan().
    folder_count_ = std::ssize(outputs_.folders);
    // What -paranoid checks must come from the archive, not from an earlier run.
    if (writes_to_disk() && !g_paranoid) skipped_ = skip_existing(outputs_, archiver_.index, g_force, threads_);
    // A skipped file that differs from the stored one counts as an error, so the run ends with a
    // warning at least.
    errors_ += static_cast<int>(skipped_.unlike_stored.size());
    // Moves the items into the plan and leaves outputs_.files empty. From here on outputs_ serves
    // for its folders and its collision count.
    for (Item& file : std::exchange(outputs_.files, {})) plan_.add(std::move(file));
    errors_ += outputs_.collisions + plan_.bad_files();

    if (g_stdout && !suits_stdout()) return kStatusError;
    if (!archiver_.repack.empty()) {
      // A file that fails its CRC-32 must not get into the copy, which keeps that CRC-32 for a file that is whole.
      decompress();
      repack(archiver_, journal_, plan_, outputs_.folders, errors_ > 0);
      return status();
    }
    if (writes_to_disk()) make_room();
    print_plan();
    // The test creates its own empty files and folders, so it returns before anything is
    // decompressed.
    if (g_zero && g_debug && g_kill && writes_to_disk()) return test_extractibility(archiver_.index, naming_);
    decompress();
    finish();
    return status();
  }

 private:
  // False as soon as one option sends the data elsewhere or asks for a test. make_room(), the
  // choice of sink, the making of folders and the clean-up all depend on it, so a new mode that
  // must leave the disk alone belongs here.
  bool writes_to_disk() const {
    return !g_stdout && !g_filelist && !archiver_.test_only && archiver_.repack.empty() && !archiver_.index_folder;
  }
  // The checks look at one folder, so they need exactly one target. With -stdout the list is empty
  // and they are skipped.
  bool checks_target() const { return !g_space && archiver_.to_list.size() == 1; }
  // A restore that found no memory was not given a fair chance: that is the run's failure, not the archive's damage.
  int status() const {
    // The order matters: lost bytes or lack of memory outrank the error count. Three wrong files
    // alone give kStatusWarning; the same three with a failed write give kStatusError.
    return disk_.write_failed() || lacked_memory_ ? kStatusError : errors_ > 0 ? kStatusWarning : kStatusOk;
  }

  // An empty result means that the run may go on; a value is the status to end with.
  std::optional<int> check_options() {
    if (g_paranoid && archiver_.to_list.empty()) {
      print_notice("51874: -paranoid needs a -to\n");
      return kStatusError;
    }
    if (g_paranoid && command_letter == 'x') {
      print_message("30244: -paranoid is a t (test) thing\n");
      return kStatusWarning;
    }
    // This changes only the name mapping. to_list keeps the folder, which the next check tries to
    // write to.
    if (checks_target()) keep_name_of_single_argument();
    if (checks_target() && writes_to_disk() && !saggiascrivibilitacartella(archiver_.to_list.front())) {
      print_message("51909: Cannot write on <<-to %s>>\n", archiver_.to_list.front().c_str());
      print_message("519910: Aborting. Use -space to bypass and enforcing.\n");
      return kStatusError;
    }
    if (g_zero && g_force) {
      print_notice("51919: -kill incompatible with -force\n");
      return kStatusError;
    }
    if (g_zero) {
      print_message("\n");
      print_message("51923: ****** WARNING: -zero switch. Create 0 bytes files on filesystem\n");
      print_message("51923: ****** Full-scale extraction test (UTF-8 strange filenames, path too long...)\n");
      print_message("51923: ****** Highly suggested output on RAMDISK\n\n");
    }
    return std::nullopt;
  }

  // "x A some/file -to folder/" means folder/file: the target stands in for the argument's folder, not for itself.
  void keep_name_of_single_argument() {
    const std::string& target = archiver_.to_list.front();
    // Leaves the mapping alone when there are several arguments, when the target is not a folder,
    // or when the argument is itself a folder.
    if (archiver_.files.size() != 1 || !is_folder_name(target) || is_folder_name(archiver_.files.front())) return;
    const std::string& argument = archiver_.files.front();
    if (has_wildcards(argument)) return print_debug2("31745: wildcard in files[0]: do nothing\n");
    print_debug2("31749: no wildcard, check if a filename is selected\n");
    print_message("31744: MAGIC: selected 1 file extracting to a folder => merge to %s\n",
                  (target + extract_filename(argument)).c_str());
    // Only the mapping is shortened to the argument's folder. archiver_.files keeps the full name,
    // so the selection is still that one file and not its whole folder.
    naming_.mapping.files.front() = extract_path(argument);
  }

  // -not is applied after the reading, so that a pattern that leaves nothing out is seen.
  void read_chosen_version() {
    // Loads the index once, or twice with -comment: the first load supplies the version comments,
    // the second stops at the version whose comment matched. The second result replaces the first,
    // so the journal and the unmatched exclusions describe the version that is extracted.
    archiver_.select_last_versions();
    ExcludingLoad load = load_index_excluding(archiver_, {.quiet = g_stdout});
    if (g_comment && !archiver_.comment.empty()) {
      // `found` is either a version number or one of the two markers, which must be ruled out
      // before it is used as a version.
      const int version = archiver_.collect_version_comments(archiver_.comment).found;
      if (version == VersionComments::kSeveral) {
        engine::throw_engine_error("Multiple match for version comment. Please use -until");
      }
      if (version == VersionComments::kNone) engine::throw_engine_error("Cannot find version comment");
      print_message("52027: Found version -until %d scanning again...\n", version);
      // Outlives this method, since the second load needs it; until_ puts the user's value back at
      // the end of the run.
      archiver_.until = version;
      load = load_index_excluding(archiver_);
    }
    journal_ = load.journal;
    unmatched_exclusions_ = std::move(load.unmatched_exclusions);
    // Assigns rather than adds, so this must run before anything else counts errors.
    errors_ = journal_.errors();
  }

  int print_stored_file_list() {
    print_message("51932: Autoselect\n");
    // Selects the one stored list for the reading below. The user's own selection comes back when
    // this method returns.
    const ScopedOverride selection(archiver_.files, {std::string(kFileListName)});
    read_chosen_version();
    const auto list = archiver_.index.dt.find(kFileListName);
    print_message("\n");
    // An entry with date 0 is treated like one that is absent.
    if (list == archiver_.index.dt.end() || list->second.date == 0) {
      print_notice("20543: Cannot work the filelist. Archive created without -filelist ?\n");
      return kStatusWarning;
    }
    const std::string text = read_stored_file(InputArchive(archiver_.archive), archiver_.index, list->second);
    File output = File::standard_output();
    output.write(text);
    output.close();
    return status();
  }

  bool suits_stdout() const {
    // The three counts are added to test them at once: one file together with one folder gives 1
    // and is refused, as is a file that collided or was bad.
    if (plan_.files().size() != 1 || folder_count_ + outputs_.collisions + plan_.bad_files() != 0) {
      print_notice("47931: With -stdout only ONE file can be choosed\n");
      return false;
    }
    const PlannedFile& file = plan_.files().front();
    // Pieces of an unordered file would reach the output in the wrong sequence, and a stream
    // cannot go back.
    const bool ordered = file.entry->isordered;
    print_debug("%s%s\n", ordered ? "47942: [ORDERED-THIS IS GOOD] " : "47944: *** UNORDERED *** ",
                file.stored_name->c_str());
    if (!ordered) print_notice("47949: GURU, sorry cannot stdout not ordered file\n");
    return ordered;
  }

  // Nothing is erased before it is known that its successor fits.
  void make_room() {
    // Stays empty without -force or -paranoid. Both counts below are then 0, so nothing is erased
    // and the comparison at the end holds.
    std::optional<OldFiles> old_files;
    if (g_force || g_paranoid) old_files.emplace(plan_, find_parts(archiver_.archive));
    if (checks_target() && !g_zero) {
      // The bytes of the old files are passed along because they are still on the disk at this
      // point and will be freed by erase().
      require_space(archiver_.to_list.front(), plan_.bytes_total(), old_files ? old_files->bytes() : 0);
    }
    // Must come before erase(): removing a file needs write permission on the folder that holds
    // it.
    unlock_folders(outputs_.folders, naming_.all);
    const int64_t old_count = old_files ? old_files->count() : 0;
    const int64_t erased = old_files ? old_files->erase() : 0;
    if (!g_terse && skipped_.count > 0) {
      print_message("%08ld %s\n", skipped_.count,
                    g_force ? "=identical files skipped." : "?existing files skipped (-force overwrites).");
    }
    print_unlike_stored();
    // -terse drops the counts, but the files that differ from the stored ones have been named by
    // now.
    if (g_terse) return;
    if (old_count > 0) print_message("%08ld !=different files to be owerwritten => erased %08ld\n", old_count, erased);
    if (erased != old_count) print_message("52348: **** GURU **** WE HAVE SOME HIGHLANDER!\n");
  }

  void print_unlike_stored() const {
    if (skipped_.unlike_stored.empty()) return;
    print_message("47213: Skipped, although their size or date is not the stored one:\n");
    for (const std::string& path : skipped_.unlike_stored) print_naming({path}, "47214: DIFFERS %s\n", path.c_str());
  }

  void print_plan() const {
    if (g_terse) return;
    print_message("52478: Extract %s bytes (%s) in %s files (%s folders) / %zu T\n",
                  format_thousands(plan_.bytes_total()).c_str(), format_size(plan_.bytes_total()).c_str(),
                  format_thousands(std::ssize(plan_.files())).c_str(), format_thousands(folder_count_).c_str(),
                  threads_);
  }

  void decompress() {
    if (threads_ == 1) print_verbose("31819: monothread decompress (extract)\n");
    const InputArchive archive(archiver_.archive);
    // Puts the CRC check between the workers and the sink, so each destination gets the same
    // check. The wrong files are known only after all workers have ended, and are kept for
    // withdraw_dates().
    const auto run_into = [&](Sink& sink) {
      CrcSink checked(plan_, sink);
      const WorkerReport report = run_workers(plan_, archive, checked, threads_);
      largest_block_memory_ = report.largest_block_memory;
      lacked_memory_ = report.lacked_memory;
      wrong_files_ = checked.find_wrong_files(threads_);
      errors_ += static_cast<int>(wrong_files_.size());
    };
    // The first branch that fits wins. -stdout with a test falls through, and -ramdisk is used for
    // a test too, where write_ramdisk() reports the memory and stops. -zero goes past the RAM.
    if (g_stdout && !archiver_.test_only) {
      StdoutSink output;
      run_into(output);
    } else if (g_ramdisk && !g_zero) {
      RamSink ram(plan_);
      run_into(ram);
      write_ramdisk(ram);
    } else if (writes_to_disk()) {
      run_into(disk_);
    } else {
      // Reached by a test or a repack: the blocks are still decompressed and checked, but no file
      // is written.
      Sink nowhere;
      run_into(nowhere);
    }
    // Without a disk to write to, the null pointer says that there is no sink for these files.
    extract_streamed_files(plan_, archive, writes_to_disk() ? &disk_ : nullptr);
    // Comes last because finishing a file gives it its stored date, which would undo the
    // withdrawal.
    if (writes_to_disk()) errors_ += DiskSink::withdraw_dates(wrong_files_);
  }

  void write_ramdisk(const RamSink& ram) {
    print_message("\n");
    print_message("52787: RAM       %12s (heap memory used %s bytes)\n", format_size(ram.ramdisk_bytes()).c_str(),
                  format_thousands(ram.ramdisk_bytes()).c_str());
    if (!writes_to_disk()) return;
    print_message("34079: writing from ramdisk to disk\n");
    const int64_t start_ms = now_ms();
    int64_t written = 0;
    for (PlannedFile& file : plan_.files()) {
      // Incomplete files are not written from RAM; finish() lists them.
      if (!file.is_complete()) continue;
      print_debug2("52800: not dir %s\n", file.output.path.c_str());
      print_debug2("34092: ramdisk-out  %12s %s\n", format_thousands(file.size()).c_str(), file.output.path.c_str());
      File output = disk_.create(file);
      // A file that cannot be created stops the whole program run, while one whose writing fails
      // is reported by write_whole() and merely left out of `written`.
      if (!output) {
        print_message("32613: cannot fopen fn\n");
        stop_with_failure();
      }
      if (disk_.write_whole(output, file, ram.content(file))) written += file.size();
    }
    // The added millisecond keeps the division below from dividing by zero. 5,000,000 bytes in 499
    // ms count as 0.5 s, thus 10,000,000 bytes per second.
    const double seconds = static_cast<double>(now_ms() - start_ms + 1) / 1000;
    print_message("34093: written %21s expected %21s time %f @ %s\n", format_thousands(written).c_str(),
                  format_thousands(ram.ramdisk_bytes()).c_str(), seconds,
                  format_thousands(static_cast<int64_t>(static_cast<double>(written) / seconds)).c_str());
  }

  void finish() {
    // Folders come after the files, since creating a file inside a folder changes the folder's
    // date.
    if (writes_to_disk()) errors_ += make_folders(outputs_.folders, naming_.all);
    errors_ += list_incomplete_files(plan_, {"52875", "33783: UKONE", g_paranoid});
    print_message("\n");
    // Errors that the steps further down add are not in this line, but they do count in status().
    if (errors_ > 0) {
      print_message("\n");
      print_message("52913: Extracted %s files (%s errors) using %s bytes x %zu threads\n",
                    format_thousands(std::ssize(plan_.files())).c_str(), format_thousands(errors_).c_str(),
                    format_thousands(static_cast<int64_t>(largest_block_memory_)).c_str(), threads_);
    }
    if (g_verbose || g_stat) print_name_kinds();
    if (!writes_to_disk()) return;
    if (g_paranoid) check_and_clean_up();
    if (g_comment && archiver_.all != 0 && !flattens_names()) errors_ += label_version_folders(archiver_, naming_);
  }

  void check_and_clean_up() {
    // Adds one error at most, however many files fail the check.
    errors_ += !check_and_delete(plan_, archiver_.all, threads_);
    // The empty folders below the current one are the user's.
    const std::string& target = archiver_.to_list.front();
    // The result is ignored: a target that is not empty stays, and that is no error.
    if (!is_same_file(target, ".")) std::ignore = removetempdirifempty(target);
  }

  void print_name_kinds() const {
    NameKinds kinds;
    for (const PlannedFile& file : plan_.files()) count_name_kinds(file.output.path, kinds);
    for (const Item& folder : outputs_.folders) count_name_kinds(folder.output.path, kinds);
    const std::pair<const char*, int64_t> rows[] = {
        {"52885: Long filenames", kinds.long_names}, {"52886: ADS           ", kinds.ads},
        {"52887: UTF-8         ", kinds.utf8},       {"52888: Windows path  ", kinds.windows_paths},
        {"52889: Windows UNC   ", kinds.unc},        {"52884: Relative path ", kinds.relative}};
    // Kinds that did not occur get no row.
    for (const auto& [label, count] : rows) {
      if (count > 0) print_message("%s %12s\n", label, format_thousands(count).c_str());
    }
  }

  Archiver& archiver_;
  const size_t threads_;
  const ScopedOverride<int64_t> until_;
  // Must be declared before naming_, whose mapping is made from the overridden list.
  const ScopedOverride<std::vector<std::string>> to_list_;
  Naming naming_;

  JournalSummary journal_;
  std::vector<std::string> unmatched_exclusions_;
  Outputs outputs_;
  Plan plan_{archiver_.index, Plan::Origin::kExtract};
  // Takes threads_, declared above, to make one folder cursor for each worker. It exists in runs
  // that write nothing too, where write_failed() stays false.
  DiskSink disk_{threads_};
  int64_t folder_count_ = 0;
  Skipped skipped_;
  // Pointers to planned files, not copies: plan_ must live as long as they are used.
  std::vector<const PlannedFile*> wrong_files_;
  // Sums problems of many kinds, from journal errors to failed folders. Any value above 0 turns
  // the status into a warning.
  int errors_ = 0;
  double largest_block_memory_ = 0;
  bool lacked_memory_ = false;
};

}  // namespace

}  // namespace extract

int Archiver::extract() {
  // The run is a temporary, so the overridden options are restored before this returns.
  return extract::ExtractRun(*this, g_paranoid ? Unpaired::kUnderFirstTarget : Unpaired::kInPlace).run();
}

int Archiver::e() {
  if (!g_stdout) print_message("31558: Extracting on current directory\n");
  // Set outside the run's overrides, so this target stays in place afterwards. As a single target
  // it also gets the write and space checks: some/file becomes ./file.
  to_list = {"./"};
  return extract::ExtractRun(*this, Unpaired::kUnderFirstTarget).run();
}
