// The command `versum`: checks hash lists against the disk or an archive.

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "filetools/hashlists/archive_check.h"
#include "filetools/hashlists/companion_checks.h"
#include "filetools/hashlists/list_formats.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace hashlists {
namespace {

// Appends to rows shared by all lists. On failure, rows read before the fault may remain in there,
// so the caller must drop the whole collection, as load_lists() does.
bool load_list(const std::string& path, std::vector<ListedFile>& rows) {
  if (!fileexists(path)) {
    print_message("60128: error file does not exists %s\n", path.c_str());
    return false;
  }
  const char* format = g_hashdeep ? "hashdeep" : "kelvarium";
  print_message("60134: Working on %-9s format <<%s>>\n", format, path.c_str());
  try {
    if (File file = freadopen(path)) {
      // Earlier lists have already filled rows, so only growth shows that this one gave something:
      // if there were 3 rows before and 3 after, the list fails.
      const size_t earlier_rows = rows.size();
      if (!(g_hashdeep ? read_hashdeep_list : read_hash_list)(file.read_to_end(), rows)) return false;
      if (rows.size() > earlier_rows) return true;
      // Most likely a list of the other format, which would otherwise pass for checked.
      print_message("60135: no row of the %s format in <<%s>>\n", format, path.c_str());
      return false;
    }
  } catch (const FileError& error) {
    // After this message control falls through to the general "cannot open" one, which a file that
    // merely fails to open reaches as well.
    print_message("60146: %s\n", error.what());
  }
  print_message("60145: error cannot open %s\n", path.c_str());
  return false;
}

// Nothing unless every list could be read whole.
std::optional<std::vector<ListedFile>> load_lists(const std::vector<std::string>& paths) {
  print_message("86511: Loading text files\n");
  std::vector<ListedFile> rows;
  bool complete = true;
  // The &= calls load_list() for every path even after a failure, so one run reports all the bad
  // lists.
  for (const std::string& path : paths) complete &= load_list(path, rows);
  print_message("60188: Loading finished lines %s\n", format_thousands(std::ssize(rows)).c_str());
  if (complete) return rows;
  print_message("60228: abort, because some errors\n");
  return std::nullopt;
}

// True when the two agree. A comparison of every byte of every file calls agreement good; any other names it `agreed`.
bool print_comparison(const char* heading, int64_t found, int64_t expected, const char* agreed) {
  // With 3 found and 5 expected the verdict is "*** DIFFER 2 ***"; the sign is dropped, and the
  // two printed figures show which side is larger.
  const std::string verdict =
      found == expected ? agreed : " *** DIFFER " + format_thousands(std::abs(found - expected)) + " ***";
  print_message("%s %21s vs exp %21s %s\n", heading, format_thousands(found).c_str(),
                format_thousands(expected).c_str(), verdict.c_str());
  return found == expected;
}

// Compares the rows of the lists with either the disk or an archive. Both ways fill findings_ and
// end in report(). Findings accumulate, so an object serves for one verification.
class ListVerification {
 public:
  ListVerification(const Archiver& archiver, std::vector<ListedFile> rows)
      : archiver_(archiver), rows_(std::move(rows)) {
    // A list may claim any size; the sum only has to stay defined.
    for (const ListedFile& row : rows_) {
      // On overflow the built-in stores the wrapped sum and returns true, and the cap replaces it.
      // A further positive size overflows again and ends at the same cap.
      if (__builtin_add_overflow(expected_bytes_, row.size, &expected_bytes_)) expected_bytes_ = INT64_MAX;
    }
  }

  // Hashing comes first because report() reads the digests and findings it leaves behind. One
  // QUICK row is enough to weaken the wording for the whole run, since that algorithm compares
  // samples.
  int against_disk() {
    hash_listed_files();
    const bool sampled =
        std::ranges::any_of(rows_, [](const ListedFile& row) { return equals_nocase(row.algorithm, "QUICK"); });
    if (sampled) note_partial_comparison("samples");
    return report(sampled ? " same samples" : " this is good");
  }

  // Nothing is hashed here, so hashes_ stays empty and compare_digests() in report() has nothing
  // to loop over. Mismatches come from the findings of the archive check instead.
  int against_archive() {
    std::optional<Findings> findings = check_hash_list_against_archive(archiver_, rows_);
    if (!findings) return kStatusError;
    findings_ = std::move(*findings);
    note_partial_comparison("stored hashes");
    const int status = report(" same as stored");
    print_message("60458: Only the hashes stored in the archive were compared; its data was not read (use t)\n");
    return status;
  }

 private:
  // rows_, job.files and hashes_ share one index: entry i of each belongs to the same row.
  // Whatever fills hashes_ must keep that order and length, or digests would be held against the
  // wrong rows.
  void hash_listed_files() {
    HashJob job{.threads = hashing_threads(archiver_), .start_ms = start_ms_, .total = expected_bytes_};
    const NameMapping mapping = archiver_.name_mapping();
    // The name mapping is applied here, so a list made under one folder name can be checked
    // against a copy under another. Each row brings its own algorithm, so one run can mix several.
    for (const ListedFile& row : rows_) job.files.push_back({searchreplace_name(mapping, row.name), row.algorithm});
    hashes_ = job.threads == 1 ? hash_inline(job) : hash_threaded(job);

    for (size_t i = 0; i < hashes_.size(); ++i) {
      // An empty digest counts as missing, whatever the reason no digest came back. The path is
      // copied here, before it is moved into the row below.
      if (hashes_[i].digest.empty()) findings_.missing.push_back(job.files[i].path);
      findings_.bytes += hashes_[i].bytes;
      rows_[i].name = std::move(job.files[i].path);  // what was checked is the copy on disk
    }
  }

  static std::vector<FileHash> hash_inline(const HashJob& job) {
    print_message("60253: Total files %s (%s)\n", format_thousands(std::ssize(job.files)).c_str(),
                  format_size(job.total).c_str());
    HashProgress progress(job.start_ms, job.total);
    std::vector<FileHash> hashes;
    for (const FileToHash& file : job.files) {
      print_debug3("88001: filehash on %s\n", file.path.c_str());
      // The hasher is looked up anew for each file because the algorithm may change from row to
      // row.
      hashes.push_back(filehash(tamlo_do_hash::from_name(file.algorithm), file.path, &progress));
    }
    return hashes;
  }

  static std::vector<FileHash> hash_threaded(const HashJob& job) {
    describe_threads({.shares = "88644", .total = "88634"}, job);
    if (!g_noeta) {
      print_message("\n");
      print_message("63411: Creating %zu hashing thread(s)\n", job.threads);
    }
    return run_hash_job(job);
  }

  // Success needs every row verified, the byte totals equal and no digest mismatched. Counts alone
  // are not enough: a file changed without a change in size passes the first two tests and fails
  // the third.
  int report(const char* agreed) {
    print_separator(' ');
    print_message("\r");
    print_missing();
    print_separator('-');
    // Of 10 rows with 2 missing and 1 untested, 7 count as verified, and the files line shows a
    // difference of 3.
    const int64_t verified = std::ssize(rows_) - std::ssize(findings_.missing) - findings_.untested;
    const bool all_files = print_comparison("88705: Files", verified, std::ssize(rows_), agreed);
    const bool all_bytes = print_comparison("88714: Bytes", findings_.bytes, expected_bytes_, agreed);
    if (std::ranges::any_of(rows_, [](const ListedFile& row) { return equals_nocase(row.algorithm, "QUICK"); }))
      print_message("60457: The QUICK rows compared samples of each file, not all of its bytes\n");
    print_separator('-');
    // Must run before the tests below, as it raises findings_.mismatches, which decides the
    // status.
    compare_digests();
    if (findings_.mismatches > 0 || !all_files) print_separator('-');
    print_speed();
    // When everything agrees, the status is still the one the findings carry, which need not be
    // plain success.
    return all_files && all_bytes && findings_.mismatches == 0 ? findings_.least_status : kStatusError;
  }

  void print_missing() const {
    if (findings_.missing.empty()) return;
    print_message("60360: we got %s missing files (in txt, not on filesystem)\n",
                  format_thousands(std::ssize(findings_.missing)).c_str());
    for (const std::string& name : findings_.missing) print_naming({name}, "60363: missing %s\n", name.c_str());
  }

  void compare_digests() {
    for (size_t i = 0; i < hashes_.size(); ++i) {
      const ListedFile& row = rows_[i];
      const std::string& digest = hashes_[i].digest;
      // Already reported as missing, so it is not counted a second time as a mismatch.
      if (digest.empty()) continue;
      // Hex digits may be in either case, depending on what wrote the list.
      if (equals_nocase(digest, row.digest)) {
        if (g_verbose)
          print_naming({row.name}, "60413: hash OK in %08zu  file %s  txt %s\n", i, digest.c_str(), row.name.c_str());
      } else {
        print_naming({row.name}, "60402: ERROR %s |file=%s|txt=%s| %s\n", row.algorithm.c_str(), digest.c_str(),
                     row.digest.c_str(), row.name.c_str());
        ++findings_.mismatches;
      }
    }
  }

  void print_speed() const {
    const int64_t elapsed_ms = now_ms() - start_ms_;
    const int64_t speed = speed_of(findings_.bytes, elapsed_ms);
    print_message("88741: Time  %15.3f s, average speed %s/s (%s/s)\n", as_seconds(elapsed_ms),
                  format_thousands(speed).c_str(), format_size(speed).c_str());
  }

  const Archiver& archiver_;
  std::vector<ListedFile> rows_;
  int64_t expected_bytes_ = 0;
  // Starts when the object is built, so reading the lists is not part of the time or the speed.
  const int64_t start_ms_ = now_ms();
  std::vector<FileHash> hashes_;  // of the files on disk, row by row
  Findings findings_;
};

// Figures that stay the same when a byte changes tell nothing about a copy.
bool identifies_content(const std::vector<ListedFile>& rows) {
  for (const char* kind : {"ENTROPY", "NILSIMSA"}) {
    const auto figure = [&](const ListedFile& row) { return equals_nocase(row.algorithm, kind); };
    if (std::ranges::none_of(rows, figure)) continue;
    print_message("60456: A list of %s figures cannot tell a change in a file: no list to verify against\n", kind);
    return false;
  }
  return true;
}

// The arguments of this command are the text lists; the archive belongs in -to, which may be given
// at most once.
bool accepts_arguments(const Archiver& archiver) {
  for (const std::string& path : archiver.files) {
    if (!ends_with_nocase(path, ".zpaq")) continue;
    print_message("86505: Cannot load a zpaq (usually on .txt or -ads) %s\n", path.c_str());
    return false;
  }
  if (archiver.to_list.size() > 1) print_message("60212: -to to exactly one .zpaq\n");
  return archiver.to_list.size() <= 1;
}

}  // namespace
}  // namespace hashlists

int Archiver::versum() {
  using namespace hashlists;
  if (files.empty()) {
    print_message("60120: no files selected to be compared\n");
    return kStatusError;
  }
  // Branches off before accepts_arguments(), which would refuse the .zpaq names that this mode may
  // be given.
  if (g_checktxt || g_fasttxt) return test_archives_against_txt(files);
  if (!accepts_arguments(*this)) return kStatusError;

  std::optional<std::vector<ListedFile>> rows = load_lists(files);
  // Both refusals come before any listed file is hashed, so a bad list costs no long run.
  if (!rows || !identifies_content(*rows)) return kStatusError;
  ListVerification verification(*this, std::move(*rows));
  return to_list.empty() ? verification.against_disk() : verification.against_archive();
}
