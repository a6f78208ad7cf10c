// w: extracts or tests an archive a chunk of files at a time, so that only a chunk need fit in memory or on disk.

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <span>

#include "archive/unmatched_names.h"
#include "cli/archiver.h"
#include "extract/chunk_verification.h"
#include "extract/crc_stage.h"
#include "extract/disk_sink.h"
#include "extract/folder_cursor.h"
#include "extract/loading.h"
#include "extract/outputs.h"
#include "extract/ram_writers.h"
#include "extract/target_folder.h"
#include "foundation/attributes.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/system.h"
#include "foundation/terminal.h"
#include "foundation/text.h"

namespace extract {

namespace {

using Chunk = std::span<const Item>;

// A file larger than the limit gets a chunk of its own.
std::vector<Chunk> cut_into_chunks(Chunk files, int64_t limit) {
  // Takes files from the front while their sum stays within the limit. With a limit of 100 and
  // sizes 30, 40 and 50, 70 fits and 120 does not, so the chunks are {30, 40} and {50}. The first
  // file is taken without a test, which keeps the loop moving. The spans point into the caller's
  // array.
  std::vector<Chunk> chunks;
  while (!files.empty()) {
    size_t count = 1;
    for (int64_t bytes = files[0].entry->size; count < files.size() && (bytes += files[count].entry->size) <= limit;)
      ++count;
    chunks.push_back(files.first(count));
    files = files.subspan(count);
  }
  return chunks;
}

void print_chunk_rule() { print_separator('='); }

// One run of the command. list_files sorts the entries into files, empty files and folders,
// plan_chunks cuts the files into chunks, and run_chunk takes one chunk through extraction and the
// optional verification. errors_ gathers the faults of these stages, and run turns it into a
// status at the end. An object serves for one run, since its lists and sums are added to and not
// reset.
class ChunkedRun {
 public:
  explicit ChunkedRun(Archiver& archiver) : archiver_(archiver), mapping_(archiver.name_mapping()) {}

  int run() {
    print_message("66795: **** CHUNKED EXTRACTION/TEST ****\n");
    // Comes first because it may clear g_paranoid and sets target_, which the steps below read.
    if (const std::optional<int> refusal = check_options()) return *refusal;
    if (writes() && !confirm_target()) return kStatusWarning;
    const ExcludingLoad load = load_index_excluding(archiver_, {}, "44504: archive not found");
    errors_ = load.journal.errors();
    const std::vector<UnmatchedName> unmatched = find_unmatched_names(
        archiver_.files, archiver_.only_list, load.unmatched_exclusions, mapping_, archiver_.index.dt);
    if (const int refused = refuse_unmatched(unmatched); refused != kStatusOk) return refused;
    list_files();
    // plan_chunks reads files_.back(), so it must not be called on an empty list. An archive of
    // folders and empty files alone still goes on, with no chunks.
    if (!files_.empty() && !plan_chunks()) return kStatusWarning;

    if (keeps_files()) {
      unlock_folders(folders_, archiver_.all);
      create_empty_files();
    }
    for (size_t i = 0; i < chunks_.size(); ++i) run_chunk(i);
    print_chunk_rule();
    // Folders come after their files, since adding a file to a folder changes the folder's date.
    if (keeps_files()) errors_ += make_folders(folders_, archiver_.all);
    if (g_paranoid) errors_ += !removetempdirifempty(target_);
    return disk_.write_failed() ? kStatusError : errors_ > 0 ? kStatusWarning : kStatusOk;
  }

 private:
  bool writes() const { return !archiver_.test_only; }
  bool keeps_files() const { return writes() && !g_paranoid; }

  std::optional<int> check_options() {
    if (g_verify && !writes()) {
      print_message("44477: -verify and -test incompatible (-test does not write on disk)\n");
      print_message("44477: maybe you mean -test -checksum ?\n");
      return kStatusWarning;
    }
    if (writes() && mapping_.to_list.size() != 1) {
      print_message("42845: you need exactly one -to\n");
      return kStatusError;
    }
    // From here on g_paranoid implies g_verify, and g_verify implies writes(), as the first test
    // turned away -verify with -test. So later code may test g_paranoid alone, and no chunk is
    // purged without a check.
    if (g_paranoid && !g_verify) {
      print_message("44059: WARNING -paranoid without -verify: ignored\n");
      g_paranoid = false;
    }
    // A test writes nothing: without -to its files are known by their stored names.
    if (mapping_.to_list.empty()) return std::nullopt;
    // The completed name goes back into mapping_ as well, so that output names and target_ begin
    // alike: "out" becomes "out/", and an empty name becomes "./".
    std::string& first = mapping_.to_list.front();
    target_ = first = first.empty() ? "./" : add_trailing_slash(first);
    return std::nullopt;
  }

  bool confirm_target() const {
    const std::optional<int64_t> bytes = bytes_at_risk(target_);
    if (!bytes) return true;
    print_message("42854: WARNING the folder <<%s>> already contain %s bytes\n\n\n", target_.c_str(),
                  format_thousands(*bytes).c_str());
    return confirm_captcha("deleteall", "Data can be overwritten, use EMPTY folder!");
  }

  void list_files() {
    Outputs outputs = list_outputs(
        archiver_.index, {.mapping = mapping_, .unpaired = Unpaired::kUnderFirstTarget, .all = archiver_.all});
    errors_ += outputs.collisions;
    folders_ = std::move(outputs.folders);
    for (Item& file : outputs.files) {
      if (file.entry->size > 0) {
        total_bytes_ += file.entry->size;
        files_.push_back(std::move(file));
      } else if (file.entry->size == 0) {
        empty_files_.add(std::move(file));
      } else {
        print_name(*file.stored_name);
        print_raw(": size unknown (streamed or damaged), skipping...\n");
        ++errors_;
      }
    }
    errors_ += empty_files_.bad_files();
    // Ascending size puts the largest file at the back, where plan_chunks looks for it. Files of
    // equal size keep their order. The chunks will point into files_, so it must not change after
    // they are cut.
    std::ranges::stable_sort(files_, {}, [](const Item& file) { return file.entry->size; });
  }

  // False, after a message, when the chunks would not fit.
  bool plan_chunks() {
    const int64_t minimum = files_.back().entry->size + files_.back().entry->size / 10;
    print_verbose("66923: Minimum needed  (+10%%) %21s %s\n", format_thousands(minimum).c_str(),
                  files_.back().stored_name->c_str());
    const int64_t free_memory = g_ramdisk ? get_available_memory() * 75 / 100 : 0;
    if (g_ramdisk)
      print_verbose("66930: Free RAM (-25%%)        %21s (as reported by OS)\n", format_thousands(free_memory).c_str());
    // Dividing first keeps a huge free space from overflowing. A test needs no disk, so its total
    // stands in and, with no other limit given, the whole archive is one chunk.
    const int64_t free_space = writes() ? getfreespace(target_) / 100 * 90 : total_bytes_;
    const bool checks_space = writes() && !g_space;
    if (checks_space) {
      print_verbose("66943: Free work space (-10%%) %21s on <<-to %s>>\n", format_thousands(free_space).c_str(),
                    target_.c_str());
    }
    // When the files are kept, the chunks add up on disk and the total has to fit. Under
    // g_paranoid a chunk is deleted before the next is written, so only the chunk size is tested,
    // further down.
    if (checks_space && keeps_files() && free_space < total_bytes_) {
      return refuse("41173: free space too small", free_space, total_bytes_);
    }

    // The first that applies wins. With sizes 100, 200 and 700, minimum is 770; under g_frugal the
    // chunk size is min(770, 1000) = 770, and as 100 + 200 + 700 exceeds it, the chunks are {100,
    // 200} and {700}.
    const int64_t budget = g_frugal               ? minimum
                           : given_maxsize() != 0 ? static_cast<int64_t>(given_maxsize())
                           : g_ramdisk            ? free_memory
                                                  : free_space;
    const int64_t chunk_size = std::min(budget, total_bytes_);
    chunks_ = cut_into_chunks(files_, chunk_size);
    print_message("66983: Chunks %04zu x          %21s (total decompressed size %s)\n", chunks_.size(),
                  format_thousands(chunk_size).c_str(), format_thousands(total_bytes_).c_str());
    if (!checks_space) return true;
    // Tests budget and not chunk_size: a single file of 1000 has a minimum of 1100 but a chunk
    // size of 1000, capped by the total, and must not be refused for that.
    if (budget < minimum) return refuse("41165: chunk size (-maxsize) too small", chunk_size, minimum, " needed");
    return chunk_size <= free_space || refuse("41173: free disk space too small", free_space, chunk_size);
  }

  static bool refuse(const char* reason, int64_t available, int64_t needed, const char* word = "") {
    print_message("%s %s, at least %s%s (bypass with -space)\n", reason, format_thousands(available).c_str(),
                  format_thousands(needed + 1).c_str(), word);
    return false;
  }

  void erase_old_files(Plan& plan) const { OldFiles(plan, find_parts(archiver_.archive)).erase(); }

  void create_empty_files() {
    if (g_verbose) print_timestamp();
    print_verbose("44567: creating folders tree and zero-bytes files\n");
    erase_old_files(empty_files_);
    for (PlannedFile& file : empty_files_.files()) {
      File output = disk_.create(file);
      if (!output) {
        print_naming({file.output.path}, "41764: cannot write on thefolder %s\n", file.output.path.c_str());
        stop_with_failure();
      }
      // The result can be ignored: a failure is remembered in disk_, and run reads it for its
      // status.
      disk_.write_whole(output, file, {});
    }
    if (g_verbose) print_timestamp();
    print_verbose("44574: end\n");
  }

  void run_chunk(size_t number) {
    print_chunk_rule();
    // Under -paranoid each chunk has a folder of its own, which is gone before the next is written.
    if (g_paranoid) mapping_.to_list.front() = target_ + format_text("ztamlo/%08zu/", number);
    // With the target "out/", chunk 3 gets "out/ztamlo/00000003/". The mapping was changed just
    // above, and both this call and move_to_chunk_folder depend on that.
    if (g_paranoid && writes()) make_chunk_folder();
    Plan plan(archiver_.index, Plan::Origin::kChunk);
    std::vector<Item> files(chunks_[number].begin(), chunks_[number].end());
    // Back from size order to the order of names, which brings files of the same folder together.
    std::ranges::sort(files, {}, [](const Item& file) -> const std::string& { return *file.stored_name; });
    for (Item& file : files) {
      if (g_paranoid) move_to_chunk_folder(file);
      plan.add(std::move(file));
    }
    errors_ += plan.bad_files() + extract_chunk(plan, number);
    if (g_verify) errors_ += verify_extracted_files(plan, mapping_.to_list.front(), archiver_.threads);

    const bool is_last = number + 1 == chunks_.size();
    // errors_ is the sum since the start of the run, so after one bad chunk the later ones are
    // marked as not good too.
    const char* stage = errors_ == 0 ? (is_last ? "67073: Stage VEF" : "67038: Stage XTR")
                                     : (is_last ? "67074: VEF" : "67040: Stage XTR");
    print_message("%s %04zu : errors  %d (0=good)%s\n", stage, number + 1, errors_,
                  errors_ == 0 ? "" : " *** NOT GOOD ***");
  }

  // For this run's own use alone, as the files are there only to be checked.
  void make_chunk_folder() const {
    FolderCursor cursor;
    // The parent comes first, as the chunk's folder lies in it.
    for (const std::string& folder : {target_ + "ztamlo/", mapping_.to_list.front()}) {
      if (!cursor.make_folder({folder, target_.size()}, 0, attribute_word(S_IFDIR | 0700)))
        print_os_error("17451", folder);
    }
  }

  void move_to_chunk_folder(Item& file) const {
    // Maps the stored name again, since mapping_ now leads to the chunk's folder. The target
    // length stays that of target_, without the ztamlo part.
    file.output = map_output_name(mapping_, *file.stored_name, Unpaired::kUnderFirstTarget);
    file.output.target_length = target_.size();
  }

  // Returns the number of faults: files that did not come out whole or are not what was stored, failed checks.
  int extract_chunk(Plan& plan, size_t number) {
    const uint32_t threads = archiver_.threads;
    const std::string file_count = format_thousands(std::ssize(plan.files()));
    print_verbose("67511: Chunk %03zu/%03zu %21s bytes (%s) in %s files by %u threads\n", number + 1, chunks_.size(),
                  format_thousands(plan.bytes_total()).c_str(), format_size(plan.bytes_total()).c_str(),
                  file_count.c_str(), threads);
    if (writes()) erase_old_files(plan);

    const int64_t start_ms = now_ms();
    Sink nowhere;
    std::optional<RamSink> ram;
    // CrcSink stands in front of the real destination: memory under g_ramdisk, otherwise the disk,
    // or nowhere in a test. It sees the fragments on their way, so find_wrong_files needs no
    // second read. It keeps a reference, so `ram` and `nowhere` must outlive it.
    CrcSink checked(plan, g_ramdisk ? ram.emplace(plan) : writes() ? disk_ : nowhere);
    const double block_memory = run_workers(plan, InputArchive(archiver_.archive), checked, threads,
                                            ram ? WorkerVoice::kRamdisk : WorkerVoice::kBlocks)
                                    .largest_block_memory;
    clear_progress_line();
    const std::vector<const PlannedFile*> wrong = checked.find_wrong_files(threads);
    if (ram) print_ramdisk(*ram, now_ms() - start_ms + 1);
    const bool matched = !ram || write_chunk_from_ram(plan, *ram, writes() ? &disk_ : nullptr, threads);
    int faults = static_cast<int>(wrong.size()) + !matched;
    // Has to follow write_chunk_from_ram: finishing a file gives it its stored date, which would
    // undo this.
    if (writes()) faults += DiskSink::withdraw_dates(wrong);

    const int failed = list_incomplete_files(plan, {"67634", "67546: Incomplete", !keeps_files()});
    if (failed == 0) return faults;
    print_message("\n");
    print_message("67643: Extracted %s files (%s errors); each of %u threads held up to %s bytes\n", file_count.c_str(),
                  format_thousands(failed).c_str(), threads,
                  format_thousands(static_cast<int64_t>(block_memory)).c_str());
    return faults + 1;
  }

  static void print_ramdisk(const RamSink& ram, int64_t elapsed_ms) {
    const int64_t bytes = ram.ramdisk_bytes();
    // The caller adds 1 to the elapsed time, so a chunk done within a millisecond does not divide
    // by zero. 10,500 bytes in 4 ms give 2625 * 1000 = 2,625,000 per second.
    const int64_t speed = bytes / elapsed_ms * 1000;
    print_verbose("67554: RAMDISK       %21s bytes (%s) ", format_thousands(bytes).c_str(), format_size(bytes).c_str());
    print_verbose("67555: time %.2f s @ %s (%s/s)\n", static_cast<double>(elapsed_ms) / 1000,
                  format_thousands(speed).c_str(), format_size(speed).c_str());
  }

  Archiver& archiver_;
  NameMapping mapping_;
  std::string target_;
  std::vector<Item> files_;  // by size
  std::vector<Item> folders_;
  Plan empty_files_{archiver_.index, Plan::Origin::kChunk};
  int64_t total_bytes_ = 0;
  std::vector<Chunk> chunks_;
  DiskSink disk_{archiver_.threads};
  int errors_ = 0;
};

}  // namespace

}  // namespace extract

int Archiver::w() {
  // Puts g_paranoid back when the command ends, as check_options may clear it for this run.
  const ScopedOverride paranoid(g_paranoid, g_paranoid);
  return extract::ChunkedRun(*this).run();
}
