/*
 * Turns the word typed by the user into a run of the matching Archiver method. One table serves
 * two lookups: find_command() goes from a word to its entry, and later
 * Archiver::dispatch_command() goes from the global command_letter back to an entry and calls its
 * function. Most entries forward straight to a method, while adding, backing up and info first
 * adjust global switches or Archiver fields, so those steps must come before the method call. The
 * int that comes back is the status of the whole command. Options must already be parsed into the
 * globals before dispatch, because they are read here and not set from the command line.
 */
#include "cli/commands.h"

#include <algorithm>

#include "cli/archiver.h"
#include "cli/messages.h"
#include "foundation/console.h"
#include "foundation/paths.h"
#include "hash/registry.h"

namespace {

// The storable hash whose switch is on replaces the default.
void choose_archive_hash() {
  // The registry is searched in its own order, so if several hash switches are on, the earliest
  // entry wins whatever their order on the command line. A switch whose entry has iszpaq off is
  // passed over, which leaves the default in place.
  const auto chosen =
      std::ranges::find_if(hash_registry, [](const HashTypeEntry& type) { return *type.flag && type.iszpaq; });
  // The lookup result is dereferenced without a check, so the registry must keep an entry for
  // kHashXxh64B.
  const HashTypeEntry& type = chosen != hash_registry.end() ? *chosen : *find_hash_entry(kHashXxh64B);
  // Either switch overrides the chosen hash, even one asked for explicitly. Only the type becomes
  // kHashNone: the width below still comes from the entry found above.
  g_tamlootype = g_715 || g_nochecksum ? kHashNone : type.number;
  archive_hash_width = type.width;
}

// Shared by run_add and run_backup, and must run before the Archiver method they call, since it
// settles the method, deduplication, name switches and hash through fields and globals.
void prepare_add(Archiver& archiver) {
  if (archiver.files.empty()) reject_command_line();  // the version would record every file as deleted
  // Both settings are needed: method "0" alone turns off compression but still deduplicates, as
  // the help's -m0 example says. Any method chosen before is overwritten.
  if (g_store) {
    archiver.method = "0";
    g_nodedup = true;
  }
  g_fixeml = g_fix255 = g_utf = g_flat = false;  // they alter names, which only extraction may do
  choose_archive_hash();
}

// The words a, add and append all arrive here with the same letter, so this function cannot tell
// which was typed; only g_append selects append(). It is tested first and therefore wins when
// g_home is on too.
int run_add(Archiver& archiver) {
  prepare_add(archiver);
  if (g_append) return archiver.append();
  return g_home ? archiver.add_home() : archiver.add();
}

// Takes the same preparation as an add, but g_append and g_home play no part in choosing the
// method.
int run_backup(Archiver& archiver) {
  prepare_add(archiver);
  return archiver.backup();
}

// Both fields are overwritten before info() reads anything, so whatever the options left in them
// is lost.
int run_info(Archiver& archiver) {
  archiver.comment.clear();
  archiver.all = 4;
  return archiver.info();
}

// Having a function of its own lets this word explain itself and return an error status, whereas
// an entry with a null function ends in reject_command_line(). The unused parameter is there to
// fit the type of Command::run.
int run_sfx(Archiver&) {
  print_message("64969: sfx module supported only on Windows\n");
  return kStatusError;
}

// Wraps a member function and its fixed arguments in a plain function, whose address fits
// Command::run. For example, call<&Archiver::compare_dirs, true, false> runs
// archiver.compare_dirs(true, false). Default arguments do not apply through a member pointer, so
// an entry must spell out every argument the method takes.
template <auto kMethod, auto... kArguments>
int call(Archiver& archiver) {
  return (archiver.*kMethod)(kArguments...);
}

using enum CommandForm;

// Words and letters are both search keys, and each search stops at the first match. A word must
// therefore be unique, and entries that share a letter must share the same function: upgrade has
// the letter 'U', so dispatch finds the entry of update and runs that one. Letters are
// case-sensitive, as with 'z' for z and 'Z' for backup. A new command needs a letter not used here
// yet.
constexpr Command kCommands[] = {
    {"a", 'a', kArchive, run_add},
    {"add", 'a', kArchive, run_add},
    {"append", 'a', kArchive, run_add},

    {"x", 'x', kArchive, call<&Archiver::run_on_jolly_archives>},
    {"extract", 'x', kArchive, call<&Archiver::run_on_jolly_archives>},
    {"t", 't', kArchive, call<&Archiver::run_on_jolly_archives>},
    {"test", 't', kArchive, call<&Archiver::run_on_jolly_archives>},
    {"e", 'e', kArchive, call<&Archiver::e>},
    {"v", 'v', kArchive, call<&Archiver::verify, true>},
    {"w", 'w', kArchive, call<&Archiver::w>},
    {"p", 'p', kArchive, call<&Archiver::paranoid_test>},

    {"l", 'l', kArchive, call<&Archiver::list>},
    {"list", 'l', kArchive, call<&Archiver::list>},
    {"i", 'i', kArchive, run_info},
    {"dirsize", '5', kArchive, call<&Archiver::dirsize>},
    {"dump", 'D', kArchive, call<&Archiver::dump>},
    {"collision", 'K', kArchive, call<&Archiver::collision, true>},
    {"fzf", 'F', kArchive, call<&Archiver::fzf>},

    {"backup", 'Z', kArchive, run_backup},
    {"testbackup", '_', kFiles, call<&Archiver::testbackup>},
    {"consolidatebackup", 'Y', kFiles, call<&Archiver::consolidatebackup>},
    {"m", 'm', kArchive, call<&Archiver::merge>},
    {"trim", '4', kFiles, call<&Archiver::trim>},
    {"crop", '+', kArchive, call<&Archiver::crop>},
    {"password", '6', kFiles, call<&Archiver::password>},

    {"zfslist", 'B', kFiles, call<&Archiver::zfslist>},
    {"zfspurge", 'C', kFiles, call<&Archiver::zfspurge>},
    {"zfssize", 'H', kFiles, call<&Archiver::zfssize>},
    {"zfsadd", 'A', kArchive, call<&Archiver::zfsadd>},
    {"zfsbackup", '$', kArchive, call<&Archiver::zfsbackup>},
    {"zfsreceive", ';', kArchive, call<&Archiver::zfsreceive>},
    {"zfsrestore", '%', kFiles, call<&Archiver::zfsrestore>},
    {"zfsproxbackup", '=', kArchive, call<&Archiver::zfsproxbackup>},
    {"zfsproxrestore", '(', kArchive, call<&Archiver::zfsproxrestore>},

    {"d", 'd', kFiles, call<&Archiver::dedup>},
    {"sum", '1', kFiles, call<&Archiver::sum>},
    {"hash", '9', kFiles, call<&Archiver::hash>},
    {"versum", '|', kFiles, call<&Archiver::versum>},
    {"dir", '2', kFiles, call<&Archiver::dir>},
    {"find", 'j', kFiles, call<&Archiver::find>},
    {"n", 'n', kFolders, call<&Archiver::decimation>},
    {"c", 'c', kFolders, call<&Archiver::compare_dirs, false, false>},
    {"s", 's', kFolders, call<&Archiver::compare_dirs, true, false>},
    {"r", 'r', kFolders, call<&Archiver::robocopy>},
    {"robocopy", 'r', kFolders, call<&Archiver::robocopy>},
    {"cp", 'o', kFolders, call<&Archiver::cp>},
    {"utf", 'u', kFolders, call<&Archiver::utf>},
    {"z", 'z', kFolders, call<&Archiver::delete_empty_dirs>},
    {"f", 'f', kFolders, call<&Archiver::fill>},
    {"k", 'k', kArchive, call<&Archiver::kill>},
    {"redu", 'R', kFolders, call<&Archiver::redu>},
    {"1on1", ')', kFiles, call<&Archiver::one_on_one>},
    {"rsync", '3', kFiles, call<&Archiver::rsync>},
    {"last", 'L', kArchive, call<&Archiver::last>},
    {"last2", '^', kFiles, call<&Archiver::last2>},
    {"isopen", '!', kFiles, call<&Archiver::isopen>},
    {"pause", '0', kAlone, call<&Archiver::pause>},

    {"b", 'b', kAlone, call<&Archiver::benchmark>},
    {"benchmark", 'b', kAlone, call<&Archiver::benchmark>},
    {"autotest", '8', kAlone, call<&Archiver::autotest>},
    {"update", 'U', kFolders, call<&Archiver::update>},
    {"upgrade", 'U', kFolders, call<&Archiver::update>},

    {"sfx", 'y', kArchive, run_sfx},
    {"vesko", '.', kArchive, nullptr},
    {"gui", 'G', kArchive, nullptr},
    {"q", 'q', kArchive, nullptr},
    {"g", 'g', kArchive, nullptr},
};

// Why -chunk cannot be honoured; null when it can.
const char* objection_to_chunks(const std::string& archive) {
  // The checks run in this order and only the first objection is reported. Since the letter is
  // compared, add and append pass as well as a, but backup, with 'Z', does not.
  if (command_letter != 'a') return "46957: -chunk works only with a command\n";
  if (!has_wildcards(archive)) return "46963: the archive must be multipart (with some ?) for -chunk\n";
  if (!g_index.empty()) return "47268: -chunk incompatible with -index\n";
  return nullptr;
}

}  // namespace

// Compares the whole word, case included: "extract" gives the entry with letter 'x', while
// "Extract" or "extr" gives null. The pointer leads into the static table, so it stays valid for
// the whole run and must not be freed. A reserved word is found too, and is turned down only at
// dispatch.
const Command* find_command(std::string_view word) {
  const Command* command = std::ranges::find(kCommands, word, &Command::word);
  return command == std::end(kCommands) ? nullptr : command;
}

int Archiver::dispatch_command() {
  // With g_chunk at zero the check is skipped altogether, so the other commands are not held to
  // the rules for chunks.
  if (const char* objection = g_chunk != 0 ? objection_to_chunks(archive) : nullptr) {
    print_message("%s", objection);
    return kStatusError;
  }
  const Command* command = std::ranges::find(kCommands, command_letter, &Command::letter);
  // The end test must come first, as the end position has no entry to read. The call below relies
  // on reject_command_line() not returning, because command->run would otherwise be read past the
  // table or called while null.
  if (command == std::end(kCommands) || !command->run) reject_command_line();
  return command->run(*this);
}
