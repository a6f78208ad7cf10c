/*
 * Checks files on disk against their stored hashes. Files come in through add; run then fills in
 * the digest of each, on one thread or through a parallel job, and judge sorts the outcomes into
 * counts for each hash type. status, print_rows and print_speed read those counts, so they have
 * something to tell after run. The counts are not cleared by run, so a second run on the same
 * object would add to them.
 */
#include "extract/hash_check.h"

#include <algorithm>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "hash/parallel_hash.h"
#include "options/options.h"

namespace extract {
namespace {

// What is checked is the regular file that has the name, read as an entry, never through a link or from a FIFO, and
// once more should it change meanwhile.
const FileInfo kAnyFile;

}  // namespace

void HashCheck::add(CheckedFile file) {
  bytes_ += file.size;
  files_.push_back(std::move(file));
}

// With -ssd and a limit of 8, three files give 3 and twenty give 8. No files give 0, which run
// treats like 1.
size_t HashCheck::thread_count(size_t limit) const { return g_ssd ? std::min(limit, files_.size()) : 1; }

void HashCheck::run(size_t threads) {
  // Taken before either way of hashing starts, because the progress display and print_speed both
  // measure from it.
  start_ms_ = now_ms();
  if (threads > 1) {
    hash_in_parallel(threads);
  } else {
    hash_in_turn();
  }
  // Judging waits until the hashing is over and follows the order of adding, so the report does
  // not depend on which thread finished first, and the counts are touched by one thread.
  for (const CheckedFile& file : files_) judge(file);
}

void HashCheck::hash_in_turn() {
  print_debug3("%s: Thread [00] files %s\n", voice_.thread_share, format_thousands(std::ssize(files_)).c_str());
  HashProgress progress(start_ms_, bytes_);
  for (CheckedFile& file : files_) {
    print_debug3("61025: tamlo_do_hash\n");
    FileHash hash = filehash(tamlo_do_hash::from_id(file.type->number), file.name.path, &progress, false, &kAnyFile);
    file.found = std::move(hash.digest);
    file.changed_while_read = hash.changed_while_read;
    print_debug3("64210: risu %s\n", file.found.c_str());
  }
}

void HashCheck::hash_in_parallel(size_t threads) {
  HashJob job{
      .threads = threads, .start_ms = start_ms_, .total = bytes_, .thread_failure = "39264: Error creating thread\n"};
  // The jobs go in by the order of files_, because the results are matched to the files by
  // position below.
  for (const CheckedFile& file : files_) job.files.push_back({file.name.path, file.type->name, kAnyFile});
  trace_thread_shares(voice_.thread_share, job);
  std::vector<FileHash> hashes = run_hash_job(job);
  for (size_t i = 0; i < files_.size(); ++i) {
    files_[i].found = std::move(hashes[i].digest);
    files_[i].changed_while_read = hashes[i].changed_while_read;
  }
}

void HashCheck::judge(const CheckedFile& file) {
  const char* type = file.type->name;
  const std::string& name = file.name.path;
  const char* path = name.c_str();
  Counts& counts = counts_[file.type];
  // The order of these tests matters. A file that could not be read has an empty digest, which
  // would otherwise be reported as a differing hash.
  if (file.changed_while_read) {
    ++counts.changed_count;  // named as it was read
  } else if (file.found.empty()) {
    ++counts.missing_count;
    print_naming({name}, "%s: FILE NOT FOUND on %s: FILE %s\n", voice_.not_found, type, path);
  } else if (file.matches()) {
    ++counts.ok_count;
    counts.ok_bytes += file.size;
    if (voice_.shows_good) print_naming({name}, "%s: GOOD %s:  STORED == FROM FILE %s\n", voice_.good, type, path);
  } else {
    ++counts.fail_count;
    print_naming({name}, "%s: ERROR on %s: STORED HASH %s VS %s IN FILE %s\n", voice_.differs, type,
                 file.expected.c_str(), file.found.c_str(), path);
  }
}

int HashCheck::status() const {
  int status = kStatusOk;
  for (const auto& [type, counts] : counts_) {
    // Nothing is worse than a differing hash, so the search ends here. A warning is merely
    // remembered, since a later type may still hold a failure.
    if (counts.fail_count > 0) return kStatusError;
    if (counts.missing_count > 0 || counts.changed_count > 0) status = kStatusWarning;
  }
  return status;
}

void HashCheck::print_rows(size_t file_count, bool with_matches) const {
  for (const auto& [type, counts] : counts_) {
    if (counts.ok_count > 0 && with_matches) {
      print_message("%s: OK   %*s : %08d of %08zu (%12s hash check against file on disk)\n", voice_.ok_row,
                    voice_.name_width, type->name, counts.ok_count, file_count, format_size(counts.ok_bytes).c_str());
    }
    if (counts.fail_count > 0) {
      print_message("%s: FAIL %*s : %08d of %08zu (   FAILED    hash check against file on disk)%s\n", voice_.fail_row,
                    voice_.name_width, type->name, counts.fail_count, file_count, voice_.fail_mark);
    }
    if (counts.missing_count > 0) {
      print_message("%s: WARN %*s : %08d of %08zu (file not found, cannot check hash)\n", voice_.missing_row,
                    voice_.name_width, type->name, counts.missing_count, file_count);
    }
  }
}

void HashCheck::print_speed() const {
  int64_t bytes = 0;
  for (const auto& [type, counts] : counts_) bytes += counts.ok_bytes;
  // The speed covers the bytes of matching files. The added 1 keeps the divisor above zero when no
  // millisecond has passed. Division comes first, so the result is a multiple of 1000: 5000 bytes
  // after 9 ms give 5000 / 10 * 1000 = 500000 B/s.
  print_verbose("%s: Total hashed bytes %s @ %s B/s\n", voice_.speed, format_thousands(bytes).c_str(),
                format_thousands(bytes / (now_ms() - start_ms_ + 1) * 1000).c_str());
}

}  // namespace extract
