// password: copies an archive under another password, or none. The blocks pass through unparsed.

#include "archive/input_archive.h"
#include "archive/new_archive.h"
#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "cli/archiver.h"
#include "cli/password.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/progress.h"
#include "foundation/work_file.h"

namespace {

using OptionalKey = std::optional<PasswordKey>;

// Demanded by has_room on top of the source's size. The comparison is strict, so a source of
// 10,000 bytes needs at least 11,024 free.
constexpr int64_t kSpareBytes = 1023;
constexpr int64_t kBytesPerProgressStep = 1 << 20;

// Under -space the folder is not even probed, since the flag is tested first.
bool is_writable(const std::string& output) {
  if (g_space || saggiascrivibilitacartella(output)) return true;
  print_naming({output}, "32471: Cannot write on output %s\n", output.c_str());
  print_message("32472: Aborting. Use -space to bypass and enforcing.\n");
  return false;
}

// Measures the folder that is to hold the output, taking the source's size as the estimate for the
// copy.
bool has_room(const std::string& output, int64_t size) {
  if (g_space) return true;
  const int64_t free_bytes = getfreespace(containing_folder(output));
  if (size + kSpareBytes < free_bytes) return true;
  print_message("32515: The free space seems tiny %s on %s\n", format_thousands(free_bytes).c_str(), output.c_str());
  print_message("32516: Aborting. Use -space to bypass and enforcing.\n");
  return false;
}

void announce_source() {
  print_message("\n\n");
  print_message("51510: Opening the source archive\n");
  if (!g_key) return;
  print_message("32479: please take note: if the source password is incorrect\n");
  print_message("32480: the output file will be silently corrupted\n");
  print_message("\n\n");
}

// A lone "." and an empty answer both give no key, so the copy is written without a password; only
// "." is confirmed by a message.
OptionalKey ask_for_new_key() {
  print_message("51503: New password (-key2) empty, enter . for NO password\n");
  const std::string answer = prompt_password();
  if (answer == ".") print_message("32478: password in output removed\n");
  if (answer == "." || answer.empty()) return std::nullopt;
  return make_password_key(answer);
}

void announce_copy(const InputArchive& source, const OptionalKey& new_key) {
  print_message("51541: Running for %s bytes\n", format_thousands(source.totalsize()).c_str());
  print_message("%s",
                source.salt() ? "51542: Source password:       present\n" : "51543: Source password:       none\n");
  print_message("%s", new_key ? "51545: Destination password:  present\n" : "51546: Destination password:  none\n");
}

// The copy gets its name only once it reads back whole under its new key.
int copy_under_key(InputArchive& source, const std::string& output, const OptionalKey& new_key, size_t threads) {
  // A new key gets a fresh random salt, so the copy does not share the source's. Without a key the
  // salt is left empty.
  NewArchive draft(output, "32507: output file exists and no -force", new_key,
                   new_key ? engine::random_salt() : engine::Salt{});
  OutputArchive& copy = draft.out();
  const int64_t start_ms = now_ms();
  int64_t copied = 0;
  // Moves up to one step of 1,048,576 bytes at a time and ends when a call returns 0. The running
  // total feeds both the progress display and the source line of the report.
  while (const int64_t count = copy_archive_bytes(source, copy, kBytesPerProgressStep)) {
    copied += count;
    if (!g_noeta) print_progress_tenths(copied, source.totalsize(), start_ms);
  }
  print_message("\n");
  print_message("51551: Source      %19s <<%s>>\n", format_thousands(copied).c_str(), source.parts()[0].name.c_str());
  print_message("51552: Destination %19s <<%s>>\n", format_thousands(copy.tell()).c_str(), output.c_str());
  print_debug3("37954: calling flush on fp=%s\n", output.c_str());
  print_debug3("37957: calling close %s\n", output.c_str());
  // The position is reported above while the output is still open. Closing comes before publish,
  // which reads the copy back and whose result decides the exit status.
  copy.close();
  print_message("\n");
  print_message("51551: Now quick check of the output file\n");
  return draft.publish(threads) ? kStatusOk : kStatusError;
}

}  // namespace

int Archiver::password() {
  if (files.size() != 2) {
    print_message("32447: setpassword require exactly two file-parameters: source and destination\n");
    return kStatusError;
  }
  archive = backup::with_archive_extension(files[0]);
  const std::string output = backup::with_archive_extension(files[1]);
  // Tested on the names with their extension added, and on both sides, because one source file is
  // copied to one output file.
  if (has_wildcards(archive) || has_wildcards(output)) {
    print_message("32528: so sorry, this seems a multipart archive, abort\n");
    return kStatusError;
  }
  // Harm to the source is ruled out first; the short circuit then keeps the write probe away from
  // an output that was refused.
  if (report_harm_to_source(output, archive) || !is_writable(output)) return kStatusError;

  finish_stopped_publication(archive);
  announce_source();
  // A key from -key2 skips the prompt. Either way the new key is settled before the source is
  // opened.
  const OptionalKey new_key = key2 ? key2 : ask_for_new_key();
  InputArchive source(archive);
  check_password(source);
  // This check cannot join the earlier ones, as the size is known only from the opened source. It
  // still precedes the draft, so a refusal here leaves no output begun.
  if (!has_room(output, source.totalsize())) return kStatusError;
  announce_copy(source, new_key);
  return copy_under_key(source, output, new_key, threads);
}
