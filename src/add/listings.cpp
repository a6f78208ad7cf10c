/*
 * Produces the text lists that are stored along with the files. The file list is formatted from
 * entries directly, while the hashdeep list is made by running the sum command with its log
 * redirected to a file. For that run, global options and members of the Archiver are overridden
 * and come back when it ends.
 */
#include "add/listings.h"

#include "add/stopped.h"
#include "foundation/console.h"
#include "foundation/dates.h"
#include "foundation/numbers.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "hash/registry.h"

namespace add {
namespace {

std::string listing_line(const Entry& entry) {
  return format_text("%s %19s %s\n", format_date(entry.file().date, g_utc).c_str(),
                     format_thousands(entry.file().size).c_str(), entry.stored_name().c_str());
}

void run_sum_into(Archiver& archiver, const std::string& path) {
  LogRedirection redirection(path);
  const ScopedOverride silent(g_silent, true);
  const ScopedOverride md5(g_md5, true);
  const ScopedOverride hash_type(chosen_hash_type, kHashMd5);
  const ScopedOverride hash_name(chosen_hash_name, "MD5");
  // sum starts with an empty edt, so its scan does not mix with what add has gathered there.
  const ScopedOverride scanned(archiver.edt, {});
  // A file that sum cannot read is reported, and counted, when add comes to it.
  archiver.sum();
  // The size of index.ver includes element 0, so it is the number of the version being added: 4
  // after three versions.
  print_to_log("# This is hashdeep for version " + format_thousands(std::ssize(archiver.index.ver)) + "\n");
  redirection.flush();
}

}  // namespace

std::string list_entries(std::span<Entry* const> entries) {
  std::string text;
  for (const Entry* entry : entries) text += listing_line(*entry);
  return text;
}

void write_file_list(const std::deque<Entry>& entries, int64_t version, File& out) {
  print_message("\n");
  print_message("62270: Temp dir <<%s>>\n", out.path().c_str());
  std::string text = "This is filelist for version " + format_thousands(version) + "\n";
  for (const Entry& entry : entries) text += listing_line(entry);
  // The text is written in one call, after all lines are built.
  out.write(text);
}

void write_hashdeep_list(Archiver& archiver, const std::string& path) {
  print_message("%s\n", g_ssd ? "62254: Making the hashdeep.txt file with md5 (multithread)..."
                              : "62256: Making the hashdeep.txt file with md5...");
  print_verbose("\n");
  print_verbose("63307: Temp hashdeep <<%s>>\n", path.c_str());
  try {
    run_sum_into(archiver, path);
  } catch (const FileError&) {
    print_message("55389: guru with output handle null\n");
    throw Stopped{};
  }
}

}  // namespace add
