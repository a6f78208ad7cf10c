/*
 * Joins the parts of an archive into one file, byte for byte. Both entry points find and list the
 * parts, check the free space and let a Concatenation write into a PendingFile. It copies part
 * after part, checks each against the hash list if there is one, syncs the output and, with
 * -verify, reads it back. merge_parts then has each block of the result checked and publishes it;
 * merge_parts_into stops before both and leaves the pending file to its caller. Any status but
 * kStatusOk ends the work with nothing published.
 */
#include "backup/merge.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "archive/block_reader.h"
#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/text.h"
#include "foundation/work_file.h"
#include "hash/file_hash.h"

namespace backup {
namespace {

constexpr size_t kBlockSize = 65536;

// Returns their total size.
int64_t list_parts(const std::vector<FileEntry>& parts) {
  int64_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    print_naming({parts[i].name}, "56841: Chunk %08zu %20s <<%s>>\n", i, format_thousands(parts[i].size).c_str(),
                 parts[i].name.c_str());
    total += parts[i].size;
  }
  print_separator('-');
  print_message("56838: Total %s %20s (%s)\n", format_thousands(std::ssize(parts)).c_str(),
                format_thousands(total).c_str(), format_size(total).c_str());
  return total;
}

int refuse_existing(const std::string& output) {
  print_naming({output}, "29553: outfile exists, and no -force. Quit %s\n", output.c_str());
  return kStatusError;
}

// The figures are printed in any case; -space only lifts the refusal. Exactly as many free bytes
// as needed are enough.
bool has_room(const std::string& output, int64_t size) {
  const int64_t free_bytes = getfreespace(containing_folder(output));
  print_naming({output}, "56860: Outfile    <<%s>>\n", output.c_str());
  print_message("56860: Free space %20s\n", format_thousands(free_bytes).c_str());
  print_message("56860: Needed     %20s\n", format_thousands(size).c_str());
  if (g_space || free_bytes >= size) return true;
  print_message("29564: Free space seems < needed, and no -space. Quit\n");
  return false;
}

// The digest that the list gives the part, in lower case; empty for an empty part that it leaves out.
// Nothing, after a message, when it does not know the part.
std::optional<std::string> listed_digest(const HashList& list, const FileEntry& part) {
  // Searches from the back, so that a part listed twice gets the digest of its later line. The
  // whole path is compared, so the names in the list must already be spelt as find_parts gives
  // them.
  const auto listed = std::ranges::find(list.parts.rbegin(), list.parts.rend(), part.name, &ListedPart::name);
  if (listed != list.parts.rend()) return lower_copy(listed->hash);
  if (part.size == 0) return "";
  print_naming({part.name}, "85969: The hash list does not know the part <<%s>>\n", part.name.c_str());
  return std::nullopt;
}

// One pass over the parts. Its stages return a status; a failed read or write throws FileError.
class Concatenation {
 public:
  // The output is read back by `reading_path`.
  Concatenation(File output, std::string reading_path, int64_t total, const std::optional<HashList>& list)
      : output_(std::move(output)), reading_path_(std::move(reading_path)), total_(total), list_(list) {}

  // The first part that fails ends the run, before finish. A wrong digest of the whole output is
  // only a warning here, yet the callers in this file do not take it for success: they pass on the
  // status.
  int run(const std::vector<FileEntry>& parts) {
    if (g_verify) {
      print_message("56892: -verify: trust, but check...\n");
      hasher_.init();
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      if (const int status = append(i, parts[i]); status != kStatusOk) return status;
    }
    finish();
    return !g_verify || verify() ? kStatusOk : kStatusWarning;
  }

 private:
  int append(size_t position, const FileEntry& part) {
    File input = freadopen(part.name);
    if (!input) {
      print_message("\n");
      print_naming({part.name}, "29585: ERR <%s> kind %d\n", part.name.c_str(), 1);
      return kStatusError;
    }
    // Three outcomes: no value stops the merge, an empty text copies the part without hashing it,
    // as happens without a list, and a digest has the part checked.
    const std::optional<std::string> expected = list_ ? listed_digest(*list_, part) : "";
    if (!expected) return kStatusError;
    // One hasher serves all parts in turn, so it must start afresh for each.
    if (!expected->empty()) part_hasher_.init();
    const int64_t copied = copy(input, !expected->empty());
    print_verbose("56916: Chunk %08zu R %20s W %20s E %20s\n", position, format_thousands(copied).c_str(),
                  format_thousands(copied).c_str(), format_thousands(part.size).c_str());
    // part.size dates from the listing of the parts. A file that has grown or shrunk since shows
    // here: 1000 bytes listed and 900 copied ends the merge.
    if (copied != part.size) {
      print_message("29632: GURU on chunk %zu Read, Write, Expec not equal!\n", position);
      return kStatusWarning;
    }
    return expected->empty() || has_digest(part, *expected) ? kStatusOk : kStatusError;
  }

  // Each block read goes to the output and to the hashers in use, so the digests cover the very
  // bytes written and no part is read twice. Returns the bytes of this part, while written_ runs
  // on over all of them.
  int64_t copy(File& input, bool hashes_part) {
    const int64_t start = written_;
    while (const size_t count = input.read(block_.data(), block_.size())) {
      output_.write(block_.data(), count);
      written_ += static_cast<int64_t>(count);
      if (g_verify) hasher_.update(block_.data(), count);
      if (hashes_part) part_hasher_.update(block_.data(), count);
      if (!g_noeta) print_progress_tenths(written_, total_, start_ms_);
    }
    return written_ - start;
  }

  bool has_digest(const FileEntry& part, const std::string& expected) {
    const std::string found = lower_copy(part_hasher_.finalize());
    if (found == expected) return true;
    print_naming({part.name}, "85970: The part <<%s>> has the %s %s, and the hash list %s\n", part.name.c_str(),
                 list_->uses_xxh3 ? "XXH3" : "MD5", found.c_str(), expected.c_str());
    return false;
  }

  // The data is synced before the file is closed, and the folder after it, so that the file's
  // entry reaches the disk as well. It must come before verify, which opens the output anew by its
  // path.
  void finish() {
    output_.sync();
    output_.close();
    sync_folder(containing_folder(name_));
    print_message("59926: Done\n");
    print_message("59927: Written  %20s\n", format_thousands(written_).c_str());
    print_message("59928: Expected %20s\n\n", format_thousands(total_).c_str());
  }

  bool verify() {
    print_message("56940: -flagverify: double check...\n");
    // Must be taken first: filehash below uses the same hasher for the reading.
    const std::string expected = hasher_.finalize();
    HashProgress progress(now_ms(), total_);
    const std::string found = filehash(hasher_, reading_path_, &progress).digest;
    print_message("56950: Expected   XXH3 hash of the output file %s\n", expected.c_str());
    print_message("56951: Calculated XXH3 hash of the output file %s\n", found.c_str());
    if (found != expected) print_message("29658: GURU hash of output file does not match!\n");
    return found == expected;
  }

  File output_;
  // Kept because finish needs the name after closing the file. It is read from output_, which must
  // therefore be declared before it; the constructor's argument has been moved from by then.
  const std::string name_ = output_.path();
  const std::string reading_path_;
  const int64_t total_;
  const int64_t start_ms_ = now_ms();
  int64_t written_ = 0;
  std::vector<char> block_ = std::vector<char>(kBlockSize);
  tamlo_do_hash hasher_ = tamlo_do_hash::from_id(kHashXxh3);
  // A reference: the list must live as long as this object. It also has to stand before
  // part_hasher_, whose initializer reads it.
  const std::optional<HashList>& list_;
  tamlo_do_hash part_hasher_ = tamlo_do_hash::from_name(list_ && list_->uses_xxh3 ? "XXH3" : "MD5");
};

// Works on a duplicate of the file, which finish closes, while `output` stays with the caller to
// be read and published. A FileError gets its message here and travels on. The temporary list that
// merge_parts passes lives until the call is over, which is long enough for the reference in
// Concatenation.
int concatenate(const std::vector<FileEntry>& parts, int64_t total, PendingFile& output,
                const std::optional<HashList>& list) {
  try {
    return Concatenation(output.file().duplicate(), output.reading_path(), total, list).run(parts);
  } catch (const FileError&) {
    print_message("29645: GURU bytes written does not match expected\n");
    throw;
  }
}

// The parts are joined byte for byte, so only a reading of the result can tell whether they make a whole archive.
bool reads_back_whole(const PendingFile& copy, size_t threads) {
  print_message("56955: Checking every block of the output file\n");
  if (is_whole_archive(copy.reading_path(), threads)) return true;
  print_message("29660: The archive is damaged: no output written\n");
  return false;
}

// The parts, in order; empty, after a message, when there are none to merge.
std::vector<FileEntry> find_chunks(const std::string& pattern) {
  print_message("56797: *** Merge (consolidate) ***\n");
  // Comes before the search, so that the parts are listed as this leaves them.
  finish_stopped_publication(make_part_name(pattern, 1));
  std::vector<FileEntry> parts = find_parts(pattern);
  // A gap in the numbers gives the same empty result as no parts at all, so callers need to test
  // for emptiness only.
  if (report_hole(build_partarray(pattern))) return {};
  if (parts.empty()) print_message("29515: Something strange: cannot find archive chunks\n");
  return parts;
}

}  // namespace

// Everything that can be refused beforehand, from the number of outputs to the free space, is
// tested before the pending file is created, so a refusal costs no copying.
int merge_parts(const std::string& pattern, const std::vector<std::string>& outputs, size_t threads) {
  const std::vector<FileEntry> parts = find_chunks(pattern);
  if (parts.empty()) return kStatusError;
  const int64_t total = list_parts(parts);
  if (outputs.size() != 1) {
    print_message("29545: WARN exactly one file as output for merge needed\n");
    return kStatusError;
  }
  const std::string& output = outputs[0];
  if (report_harm_to_source(output, pattern)) return kStatusError;
  if (!g_force && path_exists(output)) return refuse_existing(output);
  if (!has_room(output, total)) return kStatusError;
  // The output appears only once it is complete and verified.
  PendingFile pending(output);
  const int status = concatenate(parts, total, pending, std::nullopt);
  if (status != kStatusOk) return status;
  if (!reads_back_whole(pending, threads)) return kStatusError;
  try {
    // Without -force the publication itself must refuse an existing file: the test above is as old
    // as the whole copy, and the name may have been taken meanwhile.
    pending.publish(g_force ? Replace::kYes : Replace::kNo);
  } catch (const FileError& error) {
    if (error.error_number() == EEXIST && !g_force) return refuse_existing(output);  // another run was quicker
    throw;
  }
  return kStatusOk;
}

// Tests neither whether the output exists nor whether the result reads back as an archive.
int merge_parts_into(const std::string& pattern, PendingFile& output, const std::optional<HashList>& list) {
  const std::vector<FileEntry> parts = find_chunks(pattern);
  if (parts.empty()) return kStatusError;
  const int64_t total = list_parts(parts);
  return has_room(output.name(), total) ? concatenate(parts, total, output, list) : kStatusError;
}

}  // namespace backup

int Archiver::merge() { return backup::merge_parts(archive, files, threads); }
