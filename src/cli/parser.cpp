/*
 * Turns the words of the command line into a command letter, an archive, a list of files and
 * option values. Each word is tried as a snapshot filter, then as a command, then as an option,
 * and whoever accepts it also takes the operands that belong to it. The results go to the Archiver
 * and to globals; command_letter is 0 until a command is accepted, and several decisions depend on
 * that. Plain switches are only recognised here, since SwitchRegistry::switch_on has to set them
 * beforehand.
 */
#include "cli/parser.h"

#include <utility>

#include "cli/archiver.h"
#include "cli/messages.h"
#include "foundation/console.h"
#include "foundation/filesystem.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "hash/registry.h"

namespace {

void enter_mode_of(std::string_view word) {
  if (word == "append") {
    g_optional = "ransomware";
    g_append = true;
  } else if (word == "zfsadd" || word == "dirsize") {
    g_optional = word;
  } else if (word == "last") {
    // From here on is_output_bare() is true, so the options that follow are no longer echoed.
    g_vesko = true;
  }
}

// A snapshot filter may begin with "--", as in `zfspurge tank --7d`. Without it, every snapshot would be selected.
bool is_snapshot_filter(std::string_view word) {
  constexpr std::string_view kFilteringCommands = "ABCH";  // zfsadd, zfslist, zfspurge, zfssize
  // Before any command the letter is 0, which does not occur in the four characters of the view,
  // so the word goes on to parse_option.
  return word.starts_with("--") && contains(kFilteringCommands, {&command_letter, 1});
}

// A managed backup finds its parts by listing the archive's folder, so the name must have one.
std::string with_folder(const std::string& archive) {
  const std::string folder = extract_path(archive);
  // "photos.zpaq" becomes "./photos.zpaq"; "/tank/photos.zpaq" stays as it is.
  std::string name = folder.empty() ? "./" + archive : archive;
  print_debug("48006: backup path |%s| archive |%s|\n", folder.c_str(), name.c_str());
  return name;
}

}  // namespace

Parser::Parser(Archiver& archiver, const SwitchRegistry& switches, std::vector<std::string> words)
    : archiver_(archiver), switches_(switches), options_(archiver), arguments_(std::move(words)) {}

void Parser::parse() {
  while (!arguments_.empty()) {
    const std::string& word = arguments_.take();
    // Must come before the other two. As an option, --7d would be unknown, and after zfspurge an
    // unknown option ends the run.
    if (is_snapshot_filter(word)) {
      archiver_.files.push_back(word);
      take_files();
    } else if (!parse_command_word(word)) {
      parse_option(word);
    }
  }
}

void Parser::parse_as_robocopy() {
  // Set without being asked for on the line: under this name the program does a real run, shows
  // details and skips the check of free space.
  g_kill = g_verbose = g_space = true;
  parse_command_word("robocopy");
  while (!arguments_.empty()) parse_option(arguments_.take());
}

bool Parser::parse_command_word(const std::string& word) {
  const Command* command = find_command(word);
  if (!command) return false;
  switch (command->form) {
    case CommandForm::kAlone:
      break;
    case CommandForm::kFiles:
      take_files();
      echo_option("45515: Option %-21s %21c - command\n", word.c_str(), command->letter);
      break;
    case CommandForm::kFolders:
      take_folders();
      break;
    case CommandForm::kArchive:
      // Returning false sends the word to parse_option, which shows the usage screen. That covers
      // an archive command without an archive as well as a second one after a command was
      // accepted, as in "a b.zpaq -verbose x c.zpaq".
      if (command_letter != 0 || !arguments_.at_operand()) return false;
      enter_mode_of(word);
      take_archive(*command);
      take_files();
      // Tested after take_files, since it applies only when no file was named. It compares the
      // word and not the letter, so append does not get this default.
      if (archiver_.files.empty() && (word == "a" || word == "add")) add_namesake_of_archive();
      break;
  }
  // Set last: the test above needs the old letter, and take_archive is therefore given the command
  // instead of reading the global.
  command_letter = command->letter;
  return true;
}

void Parser::parse_option(const std::string& word) {
  if (!word.starts_with('-') && switches_.contains(word)) return;  // such as "/od"
  if (command_letter == 0 && !word.starts_with('-')) {
    print_message("46670: Unknown command: %s (kelvarium h h lists the commands)\n", word.c_str());
  }
  if (word.size() < 2 || !word.starts_with('-')) reject_command_line();
  // ValuedOptions goes first because it has to take the value off the line. For a plain switch or
  // a hash switch nothing is left to do but accept the word.
  if (options_.read(word, arguments_) || switches_.contains(word) || find_hash_entry_by_switch(word)) return;
  print_notice("46671: Unknown option ignored: %s\n", word.c_str());
  if (command_letter == 'C') reject_command_line();  // it may have been meant to narrow what zfspurge destroys
}

void Parser::take_files() {
  while (arguments_.at_operand()) archiver_.files.push_back(arguments_.take());
}

void Parser::take_folders() {
  for (std::string& folder : arguments_.take_operands()) {
    // On Windows a backslash before a closing quote escapes it, so a last folder written
    // "C:\data\" arrives as C:\data" and loses the stray quote here.
    if (folder.ends_with('"')) {
      folder.pop_back();
      print_message("46468: WARNING: double quote founded in command line and cutted\n");
      print_message("||%s||\n", folder.c_str());
    }
    archiver_.files.push_back(std::move(folder));
  }
}

void Parser::take_archive(const Command& command) {
  const std::string& name = arguments_.take();
  archiver_.archive = command.letter == 'Z' ? with_folder(name) : name;
  if ((command.letter == 't' || command.letter == 'x') && contains(name, "*")) {
    archiver_.archive_pattern = name;
    print_notice("43787: Jolly in archivename!\n");
  }
  // Only the file name is searched for a dot, so the one in "./photos" does not count: "photos"
  // becomes "photos.zpaq", while "photos.bak" is kept. An empty name stays empty, which
  // add_namesake_of_archive relies on.
  if (!archiver_.archive.empty() && !contains(extract_filename(name), ".")) archiver_.archive += ".zpaq";
}

// "a photos.zpaq" alone stands for "a photos.zpaq ./photos".
void Parser::add_namesake_of_archive() {
  if (archiver_.archive.empty()) return;
  const std::string namesake = "./" + extract_name_noext(archiver_.archive);
  if (!fileexists(namesake) && !direxists(namesake)) return;
  archiver_.files.push_back(namesake);
  print_message("60203: Founded %s => automagically added\n", namesake.c_str());
}
