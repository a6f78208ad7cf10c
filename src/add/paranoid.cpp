/*
 * Hashes files on disk again and sets forceadd on those whose digest differs from the one stored
 * in the archive. hashselect takes every file that can be checked, recheck_recent_files just those
 * that may have changed within the second of their storing. Both let select_candidates fill a
 * HashJob and a list in the same order; force_changed_files then runs the job and compares digests
 * by index. The flag steers the later choice of files to read, so both have to run before that
 * choice.
 */
#include "add/paranoid.h"

#include <algorithm>
#include <vector>

#include "archive/attr_extension.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "hash/parallel_hash.h"
#include "options/options.h"

namespace add {
namespace {

struct Candidate {
  Entry* entry;
  std::string stored_hash;
};

// Entries already forced are left out, as they are read anyway. Callers follow archived as soon as
// this returns true, so is_update has to imply that it is set.
bool may_be_checked(const Entry& entry) {
  return !entry.forceadd && entry.is_update() && !is_folder_name(entry.path()) && !contains(entry.path(), ":$DATA");
}

template <typename Wanted>
std::vector<Candidate> select_candidates(std::deque<Entry>& entries, HashJob& job, Wanted wanted) {
  std::vector<Candidate> candidates;
  for (Entry& entry : entries) {
    if (!may_be_checked(entry) || !wanted(entry)) continue;
    DecodedExtension stored = decode_attr_extension(entry.archived->extension);
    if (!stored.has_usable_hash()) continue;
    print_debug3("41649: from dt myhashtype %s myhash %s file %s\n", stored.hashtype.c_str(), stored.hexhash.c_str(),
                 entry.stored_name().c_str());
    // Pushed in step with the candidate below, since force_changed_files pairs the two lists by
    // index.
    job.files.push_back({entry.path(), stored.algorithm()});
    job.total += entry.file().size;
    candidates.push_back({&entry, std::move(stored.hexhash)});
  }
  // At most one thread per candidate: 3 candidates and 8 threads give 3. Without candidates this
  // can be 0, so both callers test for an empty list before they run the job.
  job.threads = g_ssd ? std::min(candidates.size(), job.threads) : 1;
  return candidates;
}

int64_t force_changed_files(const std::vector<Candidate>& candidates, const HashJob& job) {
  trace_thread_shares("68188", job);
  const std::vector<FileHash> hashes = run_hash_job(job);
  int64_t forced = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    // A file that could not be hashed is forced too, so that the failure to read it counts.
    if (hashes[i].digest == candidate.stored_hash) continue;
    candidate.entry->forceadd = true;
    ++forced;
    print_verbose("68236: DT hashtype |%s| hash |%s| filesystem |%s| %s\n", job.files[i].algorithm.c_str(),
                  candidate.stored_hash.c_str(), hashes[i].digest.c_str(), job.files[i].path.c_str());
  }
  return forced;
}

// When it began, at the earliest. An add that begins no later than the date of the version before it is dated a second
// after that one, so in a row of versions a second apart each may have begun as early as the first.
int64_t earliest_start(const std::vector<Version>& versions, uint32_t number) {
  // A version number beyond the table yields 0, which is_recent takes as not recent.
  if (number >= versions.size()) return 0;
  // With version 4 an hour older, versions 5, 6 and 7 dated 10:00:00, 10:00:01 and 10:00:02 all
  // lead back to the date of 5. The step of one is measured in Unix time, since decimal dates jump
  // at the end of a minute.
  while (number > 1 &&
         decimal_date_to_unix(versions[number].date) == decimal_date_to_unix(versions[number - 1].date) + 1)
    --number;
  return versions[number].date;
}

void trace_forced_files(const std::deque<Entry>& entries) {
  print_debug3("62318: ----files forced\n");
  for (const Entry& entry : entries) {
    if (entry.forceadd) print_debug3("43180: forceadd %s\n", entry.stored_name().c_str());
  }
  print_debug3("----end files forced\n");
}

}  // namespace

void hashselect(std::deque<Entry>& entries, size_t threads) {
  if (std::ranges::none_of(entries, &Entry::is_update)) return;
  HashJob job{.threads = threads, .start_ms = now_ms(), .thread_failure = "41951: Error creating thread\n"};
  const std::vector<Candidate> candidates = select_candidates(entries, job, [](const Entry&) { return true; });
  if (!candidates.empty()) {
    print_message("68183: Paranoid select: %8s files %21s (%s in %zu threads)\n",
                  format_thousands(std::ssize(candidates)).c_str(), format_thousands(job.total).c_str(),
                  format_size(job.total).c_str(), job.threads);
  }
  const int64_t forced = candidates.empty() ? 0 : force_changed_files(candidates, job);

  // Counts at least one millisecond, so that the speed below does not divide by zero.
  const double seconds = static_cast<double>(std::max<int64_t>(now_ms() - job.start_ms, 1)) / 1000;
  if (!g_vesko) clear_progress_line();
  print_message("68240: Time for paranoid select : %.2fs (speed %s/s), forced files %s\n", seconds,
                format_size(static_cast<int64_t>(static_cast<double>(job.total) / seconds)).c_str(),
                format_thousands(forced).c_str());
  trace_forced_files(entries);
}

void recheck_recent_files(std::deque<Entry>& entries, const ArchiveIndex& index, size_t threads) {
  const auto is_recent = [&](const Entry& entry) {
    const DT& file = entry.file();
    const DT& archived = *entry.archived;
    const int64_t start = earliest_start(index.ver, archived.version);
    // A file whose date or size differs is left to the ordinary comparison, which reads it without
    // needing a hash.
    return start > 0 && archived.date >= start && file.date == archived.date && file.size == archived.size;
  };
  // Without a stored hash there is nothing to compare, so these are forced first;
  // select_candidates then passes over them, as may_be_checked rejects forced entries.
  for (Entry& entry : entries) {
    const bool unhashed = may_be_checked(entry) && is_recent(entry) &&
                          !decode_attr_extension(entry.archived->extension).has_usable_hash();
    if (unhashed) entry.forceadd = true;
  }
  HashJob job{.threads = threads, .start_ms = now_ms(), .thread_failure = "41951: Error creating thread\n"};
  const std::vector<Candidate> candidates = select_candidates(entries, job, is_recent);
  if (candidates.empty()) return;
  const int64_t forced = force_changed_files(candidates, job);
  print_verbose("68241: Files stored in the second they were read: %s hashed, %s changed since\n",
                format_thousands(std::ssize(candidates)).c_str(), format_thousands(forced).c_str());
}

}  // namespace add
