// zfsreceive and zfsrestore: write the script that feeds a chain of streams to `zfs receive`, from the archive or from
// extracted files. Neither runs anything.

#include <fcntl.h>

#include <algorithm>

#include "archive/source_guard.h"
#include "backup/archive_file.h"
#include "backup/zfs/chain.h"
#include "backup/zfs/script.h"
#include "cli/archiver.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/own_files.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "scan/folder_scanner.h"

namespace zfs {
namespace {

// Where the streams go.
struct Target {
  // Taken from the last operand; chain_snapshot joins it with the mark and a number into the
  // snapshot that each stream is received as.
  std::string dataset;
  std::string mark;

  // Both commands check the number of operands first, because back() on an empty list is
  // undefined. The strings are copied, so the target stays valid when restore_from_folder shortens
  // `files` later.
  explicit Target(const Archiver& archiver)
      : dataset(archiver.files.back()), mark(archiver.snapshot.empty() ? "quobel" : archiver.snapshot) {}

  // The texts begin the two possible refusals.
  bool is_valid(const char* not_one_slash, const char* has_at_sign) const {
    // "rpool/restored" has one slash and passes; "rpool" (0) and "rpool/a/b" (2) are refused, with
    // the count in the message.
    if (const auto slashes = std::ranges::count(dataset, '/'); slashes != 1) {
      print_message("%s |%s| must have exactly 1 '/' instead of %td\n", not_one_slash, dataset.c_str(), slashes);
      return false;
    }
    // The '@' of the snapshot's name is added when the number is, so the dataset must come without
    // one.
    if (!contains(dataset, "@")) return true;
    print_message("%s |%s| cannot have @\n", has_at_sign, dataset.c_str());
    return false;
  }
};

// What a script does for one stream.
struct Step {
  // Pasted unquoted behind `echo`, so whoever fills it has to quote what the shell would otherwise
  // act on.
  std::string announcement;  // shell words
  std::string producer;      // the command that prints the stream
};

// The two commands share the texts of these messages and differ in the numbers in front of them.
struct ScriptMessages {
  int cannot_create;
  int cannot_chmod;
  int done;
  bool announces_meter = false;
};

// The whole text is gathered in memory and written by finish_script at the end. The steps must
// come in chain order, since a stream's number is its position in the list and not read from its
// name.
int write_restore_script(const std::vector<Step>& steps, const Target& target, const ScriptMessages& messages) {
  // O_TRUNC empties an existing script at once, so the callers do all their checks of the streams
  // before they get here.
  File script = open_own_file(g_script, O_WRONLY | O_CREAT | O_TRUNC, kScriptMode);
  if (!script) {
    print_message("%d: cannot write on script %s\n", messages.cannot_create, g_script.c_str());
    return kStatusError;
  }
  const std::string pv = locate_tool("pv");
  // The meter brings its own pipe sign. With /usr/bin/pv a line reads `producer |/usr/bin/pv| zfs
  // receive ...`; without pv it is `producer | zfs receive ...`.
  const std::string meter = pv.empty() ? "" : pv + "|";
  if (messages.announces_meter && !meter.empty()) print_message("37850: Activating pv on <<%s>>\n", meter.c_str());

  std::string text;
  int64_t number = 0;
  for (const Step& step : steps) {
    // Incremented before use, so the first stream gets number 1; the "Part" text below relies on
    // the same value.
    const std::string receiver =
        shell_command({"zfs", "receive", chain_snapshot(target.dataset, target.mark, ++number)});
    const std::string line = step.producer + " |" + meter + " " + receiver + "\n";
    if (g_verbose) print_to_screen(line);
    text += format_text("echo Part %8s of %8s : ", format_thousands(number).c_str(),
                        format_thousands(std::ssize(steps)).c_str());
    text += step.announcement + "\n" + line;
  }
  // False stands for a failed chmod alone: a failed write leaves as a FileError.
  if (!finish_script(script, text)) {
    print_message("%d: Error on chmod 700 on %s\n", messages.cannot_chmod, g_script.c_str());
    return kStatusError;
  }
  print_message("%d: The script is <<%s>>\n", messages.done, g_script.c_str());
  return kStatusOk;
}

// The override ends when the function returns, which is after the archive has been read, so later
// steps see the user's own g_stdout again. Versions past `until` are left out of the index.
JournalSummary read_streamable_index(Archiver& archiver) {
  const ScopedOverride judges_order(g_stdout, true);
  return read_archive(archiver.archive, {.selection = FileSelection::everything(), .until = archiver.until},
                      archiver.index);
}

// An empty script would restore nothing, and end well.
bool has_streams(const std::vector<Stream>& streams) {
  if (!streams.empty()) return true;
  print_message("53074: no .zfs files founded in archive\n");
  return false;
}

// Looks for the first stream whose isordered is false and names only that one. An empty list
// passes, which is why has_streams is asked first.
bool are_all_ordered(const std::vector<Stream>& streams) {
  const auto unordered = std::ranges::find(streams, false, &Stream::isordered);
  if (unordered == streams.end()) return true;
  print_naming({unordered->path}, "53249: GURU file is not ordered <<%s>> \n", unordered->path.c_str());
  return false;
}

int receive_from_archive(Archiver& archiver, const Target& target) {
  // Must come before the script is opened: if -script named the archive, O_TRUNC would wipe it.
  if (report_harm_to_source(g_script, archiver.archive)) return kStatusError;
  const JournalSummary journal = read_streamable_index(archiver);
  // Only a missing archive stops here. Any other bad status is kept and joined to the result at
  // the end.
  if (journal.missing) return kStatusError;
  const std::vector<Stream> streams = find_streams(archiver.index.dt);
  // The checks run from left to right and stop at the first refusal, so one reason is printed and
  // no script is written.
  if (!has_streams(streams) || !are_all_ordered(streams) || !is_whole_chain(streams, StreamFolders::kRefused, 53254))
    return kStatusError;

  std::vector<Step> steps;
  // Each producer calls this same program to extract a single stream to standard output, which the
  // script pipes on.
  for (const Stream& stream : streams) {
    steps.push_back({.announcement = "zfs receive " + stream.path + " of " + format_thousands(stream.size) + " bytes",
                     .producer = shell_command({archiver.exe_path, "x", archiver.archive, stream.path, "-stdout"})});
  }
  const ScriptMessages messages{.cannot_create = 53273, .cannot_chmod = 53298, .done = 39549, .announces_meter = true};
  // The higher status wins, so a problem met while reading the archive still shows in the result
  // when the script itself was written well.
  return std::max(journal.status(), write_restore_script(steps, target, messages));
}

int restore_from_folder(Archiver& archiver, const Target& target) {
  // Drops the dataset, which the target already holds, so that the selection made below covers the
  // folder alone.
  archiver.files.resize(1);
  const ScopedOverride keeps_streams(g_forcezfs, true);
  print_naming({archiver.files[0]}, "39605: Searching files <<%s>>\n", archiver.files[0].c_str());
  const FileSelection selection = archiver.selection();
  FolderScanner(selection, archiver.edt).scan_folder(archiver.files[0]);
  if (!g_noeta && !archiver.edt.empty()) print_message("\n");  // ends the scan's progress line

  const std::vector<Stream> streams = find_streams(archiver.edt);
  // Extracted files carry the folder in their paths, so folders are ignored here, while the
  // archive's streams may have none. isordered is not asked either, as `cat` reads a file from
  // start to end.
  if (!has_streams(streams) || !is_whole_chain(streams, StreamFolders::kIgnored, 53085)) return kStatusError;

  std::vector<Step> steps;
  for (const Stream& stream : streams) {
    // Quoted as a whole because of its '|': bare, the shell would end the echo there and start a
    // real `zfs receive`.
    steps.push_back({.announcement = shell_quote("cat | zfs receive " + stream.path),
                     .producer = shell_command({"cat", stream.path})});
  }
  return write_restore_script(steps, target, {.cannot_create = 53088, .cannot_chmod = 53105, .done = 53515});
}

}  // namespace
}  // namespace zfs

int Archiver::zfsreceive() {
  print_message("39419: zfsreceive\n");
  // The archive is held apart from `files`, so the dataset is the only operand expected.
  if (files.size() != 1) {
    print_message("39414: zfsreceive examples (count %zu)\n", files.size());
    print_message("39415: [1]: zfsreceive /wombi.zpaq rpool/restored -script thescript.sh\n");
    print_message("39416: [1]: zfsreceive /wombi.zpaq rpool/restored -script thescript.sh -snapshot mymark\n");
    return kStatusError;
  }
  if (g_script.empty()) {
    print_message("37423: you must specify an -script thescript.sh\n");
    return kStatusError;
  }
  // A wrong extension ends with a warning status, unlike the other refusals here, which are
  // errors.
  if (!zfs::has_zpaq_extension(archive, 53194)) return kStatusWarning;
  const zfs::Target target(*this);
  print_message("39459: Pool   %s\n", target.dataset.c_str());
  print_message("39460: Mark   %s\n", target.mark.c_str());
  if (!target.is_valid("53212: a dataset", "53217: a dataset")) return kStatusError;
  return zfs::receive_from_archive(*this, target);
}

int Archiver::zfsrestore() {
  print_message("39336: zfsrestore\n");
  if (files.size() != 2) {
    print_message("39599: zfsrestore examples (count %zu)\n", files.size());
    print_message("39560: [1]: zfsrestore /restoredzfsfolder rpool/restored -script thescript.sh\n");
    print_message("39561: [2]: zfsrestore /restoredzfsfonder rpool/restored -script thescript.sh -snapshot mymark\n");
    return kStatusError;
  }
  if (g_script.empty()) {
    print_message("37429: you must specify an -script thescript.sh\n");
    return kStatusError;
  }
  // Has to be built before restore_from_folder, which cuts `files` down to the folder.
  const zfs::Target target(*this);
  print_naming({files[0]}, "39587: Folder %s\n", files[0].c_str());
  print_message("39588: Pool   %s\n", target.dataset.c_str());
  print_message("39589: Mark   %s\n", target.mark.c_str());
  if (!target.is_valid("53039: You MUST select a dataset", "53044: a pool")) return kStatusError;
  return zfs::restore_from_folder(*this, target);
}
