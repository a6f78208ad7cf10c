// The command `hash`: a digest and a name on each line, as other tools write them.

#include "filetools/hashlists/hashed_files.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"

namespace hashlists {
namespace {

// A file that could not be hashed keeps its row, which then begins with the blank.
std::string plain_line(const HashedFile& file) { return lower_copy(file.hash) + ' ' + file.name; }

void list_while_hashing(FileList& list, int64_t start_ms) {
  if (g_verbose) print_found_line("95752: No multithread: Found", list, start_ms);
  print_verbose("95754: Total files %s\n", format_thousands(std::ssize(list.files)).c_str());
  const tamlo_do_hash hasher = tamlo_do_hash::from_id(chosen_hash_type);
  HashProgress progress(start_ms, list.bytes());
  for (HashedFile& file : list.files) {
    print_debug3("95761: tamlo_do_hash\n");
    print_debug3("95765: filehash on %s\n", file.name.c_str());
    // Reads the file through the folder held for its argument, and takes the result at once, so
    // that the row below can show the digest.
    file.take(filehash(hasher, file.name, &progress, false, &file.scanned, file.folder));
    std::string line = plain_line(file);
    // Blanks cover what is left of a longer progress line; the line end has to come after them.
    line += padding_over_progress(line.size() + 1) + '\n';
    g_stdout ? print_raw(line) : print_message("95759: %s", line.c_str());
  }
}

// Prints nothing about a file until all are hashed, so the rows keep the order of the list however
// the threads finish.
void list_after_hashing(FileList& list, size_t threads, int64_t start_ms) {
  const ScopedOverride threads_print_nothing(g_nosort, false);
  HashJob job = job_for(list, threads, start_ms);
  job.thread_failure = "95840: Error creating thread\n";
  if (g_verbose) print_found_line("95802: Found", list, start_ms);
  describe_threads({.shares = "95812", .total = "95819"}, job);
  print_verbose("\n");
  print_verbose("95831: Creating %zu hashing thread(s) with %s\n", threads, chosen_hash_name.c_str());
  hash_in_threads(list, job);
  for (const HashedFile& file : list.files) print_raw(plain_line(file) + '\n');
}

}  // namespace
}  // namespace hashlists

int Archiver::hash() {
  using namespace hashlists;
  // These two stay set: they also keep the timing line out of the list.
  g_stdout |= g_vesko;
  // Comes after g_vesko was merged into g_stdout, so either of the two sets it.
  g_noeta |= g_stdout;
  const bool is_bare = g_stdout || g_terse;
  if (!is_bare) print_hashing_heading("95686: Hashing");

  const int64_t start_ms = now_ms();
  FileList list = list_files_to_hash(*this);
  if (list.files.empty()) {
    print_message("95734: Nothing to do\n");
    return list.status();
  }
  if (!is_bare) print_rule_line(' ');
  const size_t thread_count = hashing_threads(*this);
  // One thread shows each row as soon as its file is done; several show them all at the end.
  thread_count == 1 ? list_while_hashing(list, start_ms) : list_after_hashing(list, thread_count, start_ms);
  // Asked only after the hashing: until then each digest is empty, and status() would take the
  // files for unreadable.
  return list.status();
}
