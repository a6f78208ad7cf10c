/*
 * Locks, reads, shortens and checks archives as whole files. Reading yields a journal summary,
 * from which the tail report judges whether the bytes behind the journal's end may matter. File
 * errors while cutting become a message and false, whereas a busy lock leaves as an exception.
 */
#include "backup/archive_file.h"

#include <fcntl.h>

#include <cerrno>

#include "archive/block_reader.h"
#include "archive/input_archive.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace backup {
namespace {

// "x_08.zpaq" gives "x_09.zpaq"; empty for a name that does not end with a number.
std::string next_numbered_name(const std::string& name) {
  const size_t end = name.rfind('.');
  std::string next = name;
  // Adds one with carry, from the last digit leftwards: "x_09" turns its 9 into 0, moves on and
  // returns "x_10". "x_99" meets the underscore with the carry still open, so it gives an empty
  // name. Without a dot, the scan starts at the end of the name.
  for (size_t i = std::min(end, name.size()); i-- > 0 && is_digit(next[i]);) {
    if (next[i]++ != '9') return next;
    next[i] = '0';
  }
  return "";
}

}  // namespace

std::string with_archive_extension(const std::string& name) {
  return ends_with_nocase(name, ".zpaq") ? name : name + ".zpaq";
}

JournalSummary read_versions(const std::string& archive, ArchiveIndex& index, int64_t until) {
  JournalQuery query;
  query.until = until;
  query.skip_names = true;
  return read_archive(archive, query, index);
}

File lock_archive(const std::string& name) {
  File file = File::open(name, O_RDWR);
  if (file && !file.try_lock()) throw FileError("lock", name, EBUSY);
  return file;
}

bool report_valuable_tail(const std::string& archive, const JournalSummary& journal) {
  if (damage_hides_blocks(archive, journal)) {
    print_message("33780: Damage at offset %s hides the blocks behind it, which may be whole versions\n",
                  format_thousands(journal.end_offset).c_str());
    return true;
  }
  const bool breaks_off = journal.skipped_blocks > 0 && !journal.uncommitted && !journal.limited;
  const std::string next = next_numbered_name(archive);
  // The name alone proves nothing: "x_08.zpaq" counts as a chunk only when "x_09.zpaq" exists too.
  if (!breaks_off || next.empty() || !fileexists(next)) return false;
  print_naming({next}, "33781: This seems a chunk of a multipart archive, which goes on in <<%s>>\n", next.c_str());
  return true;
}

int refuse_cut_in_place() {
  print_message("33782: Refusing to cut that off in place. Use -to for a shortened copy\n");
  return kStatusError;
}

bool cut_file(const std::string& name, int64_t size) try {
  File file = File::open(name, O_WRONLY);
  if (!file) throw FileError("open", name, errno);
  // The overload has already printed its reason, so this returns without a second message.
  if (!cut_file(file, size)) return false;
  // Closed inside the try block, so that a FileError from closing is reported and turns the result
  // into false.
  file.close();
  return true;
} catch (const FileError& error) {
  print_message("33770: %s\n", error.what());
  return false;
}

bool cut_file(const File& file, int64_t size) try {
  file.truncate(size);
  // True promises that the new length was synced, not just set.
  file.sync();
  return true;
} catch (const FileError& error) {
  print_message("33770: %s\n", error.what());
  return false;
}

bool is_sound_copy(const std::string& copy, size_t versions) {
  JournalQuery query;
  query.skip_names = true;
  query.quiet = true;
  ArchiveIndex index;
  const JournalSummary journal = read_archive(copy, query, index);
  // The blocks are checked last, and only if the journal is sound and the version count matches.
  if (journal.status() == kStatusOk && index.ver.size() == versions &&
      report_damaged_block(InputArchive(copy), index) == nullptr)
    return true;
  print_message("95496: The versions to keep are damaged, or their end is: no copy written\n");
  return false;
}

}  // namespace backup
