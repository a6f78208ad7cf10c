/*
 * Hashes a list of files, in turn or on several threads, and formats the lines of an unsorted
 * listing. hash_files_parallel picks the way by g_ssd and times it; the threaded way goes through
 * run_hash_job, which also accepts a job whose files use different algorithms. Results go into
 * slots numbered like the files, so the order in which threads finish does not affect them.
 * Progress is one counter shared by the whole run.
 */
#include "hash/parallel_hash.h"

#include <algorithm>
#include <utility>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "foundation/work_queue.h"
#include "options/options.h"

namespace {

constexpr size_t kProgressLineWidth = 68;

// One thread's work on one file.
FileHash hash_thread(const FileToHash& file, HashProgress& progress) {
  const bool with_crc = file.algorithm == "CRC-32";
  print_debug2("53488: calccrc32 %d filehash type |%s| on %s\n", with_crc, file.algorithm.c_str(), file.path.c_str());
  // The hasher is made for each file, because the files of one job may name different algorithms.
  FileHash hash = filehash(tamlo_do_hash::from_name(file.algorithm), file.path, &progress, with_crc,
                           file.scanned ? &*file.scanned : nullptr, file.folder);
  // Printed from the hashing thread, so lines appear in the order in which files are finished.
  if (g_nosort && !g_hashdeep) print_unsorted_line({"55080", "55083"}, file.algorithm, hash, file.path);
  return hash;
}

HashedPath hashed_path(FileHash hash, const std::string& path) {
  // The digest is moved out first; is_unsteady reads only the two flags, which the move leaves
  // alone.
  return {.digest = std::move(hash.digest), .path = path, .stamp = hash.stamp, .is_unsteady = hash.is_unsteady()};
}

std::vector<HashedPath> hash_in_turn(const std::string& algorithm, const std::vector<std::string>& paths,
                                     const std::vector<FileInfo>& scanned, const ConfinedFolder* folder,
                                     HashProgress progress) {
  const tamlo_do_hash hasher = tamlo_do_hash::from_name(algorithm);
  std::vector<HashedPath> hashed;
  for (size_t i = 0; i < paths.size(); ++i) {
    print_debug3("68616: filehash on %s\n", paths[i].c_str());
    // Records are matched to paths by index, so the list must be empty or at least as long as the
    // paths.
    const FileInfo* record = scanned.empty() ? nullptr : &scanned[i];
    hashed.push_back(hashed_path(filehash(hasher, paths[i], &progress, false, record, folder), paths[i]));
  }
  return hashed;
}

std::vector<HashedPath> hash_in_threads(const HashJob& job) {
  trace_thread_shares("64012", job);
  if (!g_noeta) {
    const std::string count = format_thousands(std::ssize(job.files));
    print_message("64022: Files %14s -> %03zu threads -> %14s to get\n", count.c_str(), job.threads, count.c_str());
  }
  std::vector<FileHash> hashes = run_hash_job(job);
  std::vector<HashedPath> hashed;
  // With 3 threads and 7 files the order is 0, 3, 6, 1, 4, 2, 5. It follows the index alone, not
  // which thread took the file. Each index comes up once, so its result can be moved out.
  for (size_t first = 0; first < job.threads; ++first) {
    for (size_t i = first; i < hashes.size(); i += job.threads)
      hashed.push_back(hashed_path(std::move(hashes[i]), job.files[i].path));
  }
  return hashed;
}

}  // namespace

std::vector<FileHash> run_hash_job(const HashJob& job) {
  // Sized before the threads start, so that each item writes its own element without a lock and
  // nothing is reallocated.
  std::vector<FileHash> hashes(job.files.size());
  HashProgress progress(job.start_ms, job.total);
  try {
    // An empty list can bring a thread count of 0, which is raised to 1 here.
    parallel_for(job.files.size(), std::max<size_t>(job.threads, 1),
                 [&](size_t item, size_t /*worker*/) { hashes[item] = hash_thread(job.files[item], progress); });
  } catch (const ThreadNotStarted&) {
    // Only the job knows which message fits its caller, so it is printed here before the exception
    // goes on.
    print_message("%s", job.thread_failure);
    throw;
  }
  return hashes;
}

void trace_thread_shares(const char* message_number, const HashJob& job) {
  if (!g_debug3) return;
  for (size_t thread = 0; thread < job.threads; ++thread) {
    // Rounds up for the first threads: 7 files on 3 threads give 3, 2 and 2. These are even shares
    // on paper; the queue decides who really takes what.
    const auto share = static_cast<int64_t>((job.files.size() + job.threads - 1 - thread) / job.threads);
    print_message("%s: Thread [%02zu] files %s\n", message_number, thread, format_thousands(share).c_str());
  }
}

void print_unsorted_line(UnsortedLineNumbers numbers, std::string_view algorithm, const FileHash& hash,
                         std::string_view path) {
  std::string line = g_vesko ? lower_copy(hash.digest) + ' '
                             : format_text("|%s: %s [%19s] |", std::string(algorithm).c_str(), hash.digest.c_str(),
                                           format_thousands(hash.bytes).c_str());
  line += path;
  line += padding_over_progress(line.size() + (g_vesko ? 1 : 0));
  // The line is put together first and printed in one call, so that threads do not mix their
  // parts.
  print_message("%s: %s\n", g_vesko ? numbers.vesko : numbers.plain, line.c_str());
}

std::string padding_over_progress(size_t width) {
  // Only a progress line on a terminal needs covering; a list read by other tools must end at its name.
  if (g_noeta || !is_screen_terminal()) return "";
  // The minimum keeps the unsigned subtraction from wrapping: a width of 60 gives 8 blanks, and 80
  // gives none.
  return std::string(kProgressLineWidth - std::min(width, kProgressLineWidth), ' ');
}

HashedPaths hash_files_parallel(const std::string& algorithm, int64_t total, const std::vector<std::string>& paths,
                                size_t threads, const std::vector<FileInfo>& scanned, const ConfinedFolder* folder) {
  const int64_t start_ms = now_ms();
  HashedPaths result;
  if (g_ssd) {
    // Never more threads than files, and at least one when there are files. This number also sets
    // the order of the results.
    HashJob job{.threads = std::min(paths.size(), std::max<size_t>(threads, 1)),
                .start_ms = start_ms,
                .total = total,
                .thread_failure = "64031: Error creating thread\n"};
    for (size_t i = 0; i < paths.size(); ++i) {
      // The job keeps its own copies of the path and the record, but only points to the folder,
      // which must outlive the run.
      job.files.push_back({paths[i], algorithm});
      if (!scanned.empty()) job.files.back().scanned = scanned[i];
      job.files.back().folder = folder;
    }
    result.files = hash_in_threads(job);
  } else {
    // The braces build the progress directly in the parameter, as its atomic counter makes it
    // impossible to copy.
    result.files = hash_in_turn(algorithm, paths, scanned, folder, {start_ms, total});
  }
  result.milliseconds = now_ms() - start_ms;
  return result;
}
