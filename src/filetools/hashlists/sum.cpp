// The commands `sum` and `d`.

#include <algorithm>
#include <optional>

#include "filetools/hashlists/companion_checks.h"
#include "filetools/hashlists/file_actions.h"
#include "filetools/hashlists/folder_digests.h"
#include "filetools/hashlists/hashed_files.h"
#include "filetools/hashlists/list_formats.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/terminal.h"

namespace hashlists {
namespace {

// Makes an algorithm the chosen one for a while, as its switch would have.
class ChosenHash {
 public:
  // The number must have an entry in the hash table, since the result of find_hash_entry is
  // dereferenced at once. Number and name change together because SumRun picks its hasher by the
  // number but the digest of empty input by the name.
  explicit ChosenHash(int number)
      : type_(chosen_hash_type, number), name_(chosen_hash_name, find_hash_entry(number)->name) {}

 private:
  const ScopedOverride<int> type_;
  const ScopedOverride<std::string> name_;
};

// Writes a hashdeep list. While it lives, the -output copy receives that list and nothing else.
class HashdeepWriter {
 public:
  // Members are set up before this body runs, so the log is already reserved and progress already
  // off when the header goes out. Constructing a writer therefore writes at once, which is why
  // sum() checks the algorithm first.
  HashdeepWriter(std::string_view algorithm, const std::vector<std::string>& arguments) {
    write(format_hashdeep_header(algorithm, arguments));
  }

  void write(std::string_view text) {
    log_.write(text);
    print_raw(text);
  }

 private:
  LogReservation log_;
  // SumRun reads g_noeta before its "Found" and thread lines, so this also keeps those out of the
  // list.
  const ScopedOverride<bool> no_progress_{g_noeta, true};
};

// Null when the chosen algorithm, SHA-1 unless a switch chose another, is none that hashdeep knows.
const char* hashdeep_algorithm() {
  // These are the spellings for the header of a hashdeep list. sum() tests for null before it
  // builds a writer.
  switch (chosen_hash_type) {
    case kHashMd5:
      return "md5";
    case kHashSha1:
      return "sha1";
    case kHashSha256:
      return "sha256";
    case kHashWhirlpool:
      return "whirlpool";
    default:
      return nullptr;
  }
}

// Deleting needs both g_kill and g_force and asks for "iamsure"; g_kill alone asks nothing, as
// kill_duplicate() then removes nothing. Renaming works the other way round: without g_force it
// asks for "y", with it no question comes.
bool user_confirms() {
  if (g_kill && g_force) return confirm_captcha("iamsure", "Delete files without confirmation");
  return !g_rename || g_force || confirm_captcha("y", "Rename ALL FILES without confirmation?");
}

// One pass of `sum`: scan, hash, deal with each file, report.
class SumRun {
 public:
  // Both the archiver and the writer are only referred to, so they must outlive the run.
  SumRun(const Archiver& archiver, HashdeepWriter* hashdeep) : archiver_(archiver), hashdeep_(hashdeep) {}

  // The steps depend on each other: handle_files() needs the digests from hash_files() and the
  // order from the sort, and the reports need the counts it gathers. The time stamps between them
  // become the phases of the summary.
  int run() {
    list_ = list_files_to_hash(archiver_, {.only_repeated_sizes = g_verify, .by_orderby = g_nosort});
    if (list_.files.empty()) {
      print_message("65785: Nothing to do\n");
      return list_.status();
    }
    scanned_ms_ = now_ms();
    hash_files();
    hashed_ms_ = now_ms();
    // Sorting puts equal digests side by side, and handle_files() relies on that because it
    // compares a file only with the first of the current group.
    if (!g_nosort) sort_by_digest(list_.files);
    // Without sorting there are no groups to find, and hash_inline() has already printed its
    // lines, so this pass is needed only for a hashdeep list. Renaming and deleting happen in here
    // too, so they are skipped with it.
    if (!g_nosort || hashdeep_) handle_files();
    handled_ms_ = now_ms();

    if (g_rename) renamer_.print_report();
    if (archiver_.summary > 0) print_summary();
    remover_.print_report();
    // The highest status wins, so a problem in one phase is not hidden by success in another.
    return std::max({status_, list_.status(), renamer_.status(), remover_.status()});
  }

 private:
  // A negative summary shows a row per file, a positive one prints the closing summary, and zero
  // does neither.
  bool shows_files() const { return archiver_.summary < 0; }

  void hash_files() {
    if (!hashdeep_) print_separator(' ');
    const size_t threads = hashing_threads(archiver_);
    threads == 1 ? hash_inline() : hash_threaded(threads);
  }

  void hash_inline() {
    if (!g_noeta) print_found_line("65803: No multithread: Found", list_, start_ms_);
    if (!hashdeep_) print_verbose("65798: Total files %s\n", format_thousands(std::ssize(list_.files)).c_str());
    const tamlo_do_hash hasher = tamlo_do_hash::from_id(chosen_hash_type);
    HashProgress progress(now_ms(), list_.bytes());
    for (HashedFile& file : list_.files) {
      print_debug3("60224: tamlo_do_hash\n");
      print_debug3("65083: filehash on %s\n", file.name.c_str());
      FileHash hash = filehash(hasher, file.name, &progress, false, &file.scanned, file.folder);
      // This has to come before take(), which receives the hash by move.
      if (g_nosort && !hashdeep_) print_unsorted_line({"67911", "68008"}, hasher.name(), hash, file.name);
      file.take(std::move(hash));
    }
  }

  void hash_threaded(size_t threads) {
    const HashJob job = job_for(list_, threads, start_ms_);
    if (!g_noeta) print_found_line("65842: Found", list_, start_ms_);
    describe_threads({.shares = "65859", .total = "65849"}, job);
    if (!g_noeta) {
      print_message("\n");
      print_message("65962: Creating %zu hashing thread(s) with %s\n", threads, chosen_hash_name.c_str());
    }
    hash_in_threads(list_, job);
  }

  // Walks the files once, with first_of_digest pointing at the file that opened the current group.
  // With sorted digests A, A, B of equal size, the second A is a duplicate of the first, then B
  // differs and opens a new group.
  void handle_files() {
    const HashedFile* first_of_digest = nullptr;
    for (const HashedFile& file : list_.files) {
      if (file.hash.empty() && !g_ignore) print_message("57751: ERROR hash is empty <<%s>>\n", file.name.c_str());
      // An empty hash means no digest was obtained. Without that test two unreadable files of one
      // size would pass for duplicates, and -kill could act on them. The size must match as well
      // as the digest.
      const bool is_duplicate = !g_nosort && first_of_digest && !file.hash.empty() &&
                                file.hash == first_of_digest->hash && file.size == first_of_digest->size;
      if (!is_duplicate) first_of_digest = &file;

      // The order sets the precedence: a hashdeep list rules out renaming and deleting, and
      // renaming rules out both listing and deleting.
      if (hashdeep_) {
        hashdeep_->write(format_hashdeep_row(file, shown_name(file)));
      } else if (g_rename) {
        renamer_.rename(file);
      } else if (!g_kill) {
        list_file(file, is_duplicate);
      } else if (is_duplicate) {
        kill_duplicate(file, *first_of_digest);
      }
    }
  }

  std::string shown_name(const HashedFile& file) const { return searchreplace_name(mapping_, file.name); }

  void list_file(const HashedFile& file, bool is_duplicate) {
    if (shows_files()) print_raw(format_list_row(file, shown_name(file), is_duplicate));
    if (is_duplicate) duplicates_.count(file.size);
    // Data that hashes like no data at all suggests the hasher was never fed. The run goes on, but
    // its status becomes an error.
    if (file.size > 0 && !file.hash.empty() && file.hash == digest_of_nothing_) {
      print_message("\n\n");
      print_message("32609: **** GURU ERROR non zero-length file get empty hash!\n");
      print_message("32609: **** A non-empty file have the same hash of empty one!\n");
      print_message("\n\n");
      status_ = kStatusError;
    }
  }

  void kill_duplicate(const HashedFile& file, const HashedFile& kept) {
    // Overlapping arguments list a file twice, which does not make it its own duplicate.
    if (is_same_entry(file.name, kept.name)) return;
    if (shows_files()) print_raw("=== \"" + shown_name(file) + "\"\n");
    duplicates_.count(file.size);
    // Without g_force this is a dry run: the row and the count above are all that happens.
    if (g_force) remover_.remove_if_equal(file, kept);
  }

  static void print_size_line(const char* heading, int64_t bytes) {
    print_message("%s%19s (%10s)\n", heading, format_thousands(bytes).c_str(), format_size(bytes).c_str());
  }

  void print_summary() const {
    // The extra millisecond keeps the divisor of the speed above zero when hashing ends within the
    // same millisecond.
    const int64_t hashing_ms = hashed_ms_ - scanned_ms_ + 1;
    const int64_t tested = list_.bytes();
    print_message("66070: Scanning filesystem time  %15.3f s\n", as_seconds(scanned_ms_ - start_ms_));
    print_message("66071: Data transfer+CPU   time  %15.3f s\n", as_seconds(hashing_ms));
    print_message("66072: Data output         time  %15.3f s\n", as_seconds(handled_ms_ - hashed_ms_));
    print_size_line("66073: Total size                ", list_.found_bytes);
    print_size_line("66074: Tested size               ", tested);
    if (!g_nosort) {
      print_size_line("66075: Duplicated size           ", duplicates_.bytes);
      print_message("66076: Duplicated files          %19s\n", format_thousands(duplicates_.files).c_str());
    }
    print_message("66077: Worked on %s bytes avg speed (hashtime) %s B/s\n", format_thousands(tested).c_str(),
                  format_thousands(speed_of(tested, hashing_ms)).c_str());
    // Both digests go through this one object in turn, first the contents alone, then names and
    // contents. Swapping the two calls or feeding anything in between can change the printed
    // values.
    engine::SHA256 global;
    feed_sorted_digests(list_.files, global);
    print_message("66078: GLOBAL SHA256: %s\n", format_hex_bytes(global.result()).c_str());
    feed_named_digests(list_.files, archiver_.files, global);
    print_message("66079: GLOBAL SHA256 OF NAMES AND CONTENTS: %s\n", format_hex_bytes(global.result()).c_str());
  }

  const Archiver& archiver_;
  HashdeepWriter* const hashdeep_;  // null without -hashdeep
  // Members are initialized in the order of declaration, so archiver_ must stay above this and the
  // others that read it.
  const NameMapping mapping_ = archiver_.name_mapping();
  // Taken when the run is constructed, so any ChosenHash must already be in force by then.
  const std::string digest_of_nothing_ = empty_input_digest(chosen_hash_name);

  FileList list_;
  FileTally duplicates_;
  DuplicateRemover remover_{archiver_.files};
  DigestRenamer renamer_{archiver_.files};
  int status_ = kStatusOk;

  const int64_t start_ms_ = now_ms();
  int64_t scanned_ms_ = 0;
  int64_t hashed_ms_ = 0;
  int64_t handled_ms_ = 0;
};

// The list that add stores with a version. -verify, -checktxt, -kill and their like were meant for add, not for this.
int write_hashdeep_for_add(const Archiver& archiver) {
  // Declared before the SumRun, which reads the chosen algorithm both in its constructor and while
  // hashing.
  const ChosenHash md5(kHashMd5);
  // With g_verify on, the scan would ask for repeated sizes only, and files of a unique size would
  // be missing from the stored list.
  const ScopedOverride every_file(g_verify, false);
  HashdeepWriter writer("md5", archiver.files);
  return SumRun(archiver, &writer).run();
}

}  // namespace
}  // namespace hashlists

int Archiver::sum() {
  using namespace hashlists;
  // A given -orderby implies an unsorted run, as sorting by digest would destroy the requested
  // order.
  const ScopedOverride unsorted(g_nosort, g_nosort || !g_orderby.empty());
  // An unsorted run without an order falls back to the name; a given order is kept.
  const ScopedOverride order(g_orderby, g_nosort && g_orderby.empty() ? "name" : g_orderby);
  if (g_hashdeep && g_output.empty()) {
    print_message("57323: with -hashdeep you need an output file -out something.txt\n");
    return kStatusError;
  }
  // Any command letter other than these two means the list is made on behalf of another command.
  // It branches off before user_confirms(), so no question interrupts that command.
  if (g_hashdeep && command_letter != '1' && command_letter != 'd') return write_hashdeep_for_add(*this);
  if (!checktxt.empty()) return check_against_checktxt(files, checktxt);

  if (!g_vesko && !g_hashdeep) print_hashing_heading("65513: Getting");
  if (!user_confirms()) return kStatusWarning;
  // Declared out here so that the writer lives until the run has returned; filled only once the
  // algorithm is known to be one of hashdeep's.
  std::optional<HashdeepWriter> hashdeep;
  if (g_hashdeep) {
    if (!hashdeep_algorithm()) {
      print_message("57440: hashdeep algos MUST be md5 | sha1 | sha256 | whirlpool\n");
      return kStatusError;
    }
    hashdeep.emplace(hashdeep_algorithm(), files);
  }
  return g_checksum ? print_folder_digests(*this) : SumRun(*this, hashdeep ? &*hashdeep : nullptr).run();
}

// Runs sum() with its switches overridden. The overrides are local objects, so they hold during
// the call in the return statement and end with it.
int Archiver::dedup() {
  print_message("53408: *** DIRECTLY DELETE DUPLICATED FILES ***\n");
  if (files.size() != 1) {
    print_message(files.empty() ? "53411: Sorry, works only on exactly 1 dir\n"
                                : "53416: Sorry, works only on exactly 1 dir\n");
    return kStatusWarning;
  }
  if (!is_folder_name(files.front())) {
    print_message("53421: Sorry, you must enter a directory\n");
    return kStatusWarning;
  }
  const ScopedOverride no_folder_digests(g_checksum, false);
  // A file whose size occurs once cannot have a duplicate, so hashing it would be wasted time.
  const ScopedOverride only_repeated_sizes(g_verify, true);
  const ScopedOverride only_totals(summary, g_verbose ? -1 : 1);
  const ScopedOverride killing(g_kill, true);
  // Any hash switch keeps the user's algorithm; otherwise XXH3 is used.
  const hashlists::ChosenHash algorithm(any_hash_switch_set() ? chosen_hash_type : kHashXxh3);
  if (!g_force) print_message("53434: -force not present: dry run\n");
  return sum();
}
