/*
 * Looks up help topics by word and prints them through the pager, with a few fixed texts around
 * them. The topic tables are indexed once, on first use, into two sorted maps: one for commands
 * and one for sections. print_help picks between the word list, one command, one section or the
 * full help, and print_examples walks the command map alone. Multi-line texts go through
 * print_text, which expands the snippets and hands over one line at a time. Colours are terminal
 * state shared by all the printers, so whoever sets one resets it before returning.
 */
#include "cli/help/help.h"

#include <algorithm>
#include <map>
#include <string>

#include "cli/help/snippets.h"
#include "cli/help/topic.h"
#include "foundation/console.h"
#include "foundation/terminal.h"
#include "foundation/text.h"
#include "options/options.h"

namespace {

using help::Topic;
using TopicMap = std::map<std::string_view, const Topic*>;

// Holds just the uncoloured part of the usage; print_usage adds the yellow and red lines after it.
constexpr std::string_view kUsage = R"(
Usage: kelvarium command archive.zpaq files|directories -switches
       double quote for multipart archive name => "test_???.zpaq"
ZFS    commands available          (kelvarium h zfs   for details)
{blank}
  a: Append files     | x: Extract            |   t: Test
  l: List             | v: Verify on FS       |   i: Info
  w: Chunked extract  | p: Paranoid verify    | sum: File hashing
{blank}
   -to out...: Prefix  files to out   -until N: Rollback to ver.N
     -all [N]: All versions N digit     -key X: Archive  password
        -test: Run additional tests     -force: Always  overwrite
          -mN: 0..5= faster..better      -kill: Destructive    ON
{blank}
)";

// Separate from kFeatures because print_banner colours the logo alone, and a colour applies to
// whatever is printed until the next change.
constexpr std::string_view kLogo = R"(
  ##   ## ###### ##     ##   ##   ###   ######  #### ##   ## ##    ##
  ##  ##  ##     ##     ##   ##  ## ##  ##   ##  ##  ##   ## ###  ###
  ## ##   ##     ##     ##   ## ##   ## ##   ##  ##  ##   ## ########
  ####    #####  ##     ##   ## ##   ## ######   ##  ##   ## ## ## ##
  ## ##   ##     ##      ## ##  ####### ## ##    ##  ##   ## ##    ##
  ##  ##  ##     ##       ###   ##   ## ##  ##   ##  ##   ## ##    ##
  ##   ## ###### ######    #    ##   ## ##   ## ####  #####  ##    ##
)";

constexpr std::string_view kFeatures = R"(
          Swiss army knife for backup and disaster recovery
  Keeps backup always-to-always,no need to prune (bye bye Ransomware)
  Easily handles millions of files and TBs of data, non-latin support
  Multithreaded, HW accelerated, AES-256 encryption, multipart archives
  Minimal data transfer => low bandwidth Virtual Machine Cloud backup
  Data integrity check CRC32+XXHASH|SHA-1|SHA-2|SHA-3|MD5|XXH3|BLAKE3
  Specific zfs handling functions, for Linux on x86-64
)";

// Heads the word list that print_help shows when it gets no word.
constexpr std::string_view kHowToAsk = R"(
Get help for one command with kelvarium h something
    kelvarium   h a   => ask help and examples for command 'a'
    kelvarium -he a   => ask examples for command 'a'
{blank}
)";

// Follows the help of a single command and closes the full help; a section shown on its own goes
// without it.
constexpr std::string_view kQuotesNote = R"(
************ REMEMBER TO USE DOUBLE QUOTES! ************
*** -not *.cpp    is bad,    -not "*.cpp"    is good ***
*** test_???.zpaq is bad,    "test_???.zpaq" is good ***
A wildcard among the files to read is the shell's: a *.txt there stays bare.
)";

// Maps each word, and each alias that isn't empty, to its topic. The map holds pointers and string
// views into the tables, so those must outlive it. emplace leaves an existing key alone: when two
// topics share a word, the one from the earlier table wins and the later one can't be found by
// that word.
TopicMap index_by_word(std::initializer_list<std::span<const Topic>> tables) {
  TopicMap topics;
  for (const auto& table : tables) {
    for (const Topic& topic : table) {
      topics.emplace(topic.word, &topic);
      // The alias is a second key to the same topic, so a walk over the whole map meets that topic
      // twice, once under each name. Without the test for empty, a topic with no alias would claim
      // the empty string as a key.
      if (!topic.alias.empty()) topics.emplace(topic.alias, &topic);
    }
  }
  return topics;
}

// The local static is built at the first call and shared by later ones, so the returned reference
// stays valid. The order of the tables matters, as the first holder of a word keeps it.
const TopicMap& help_commands() {
  static const TopicMap topics =
      index_by_word({help::archive_topics(), help::folder_topics(), help::backup_topics(), help::selftest_topics()});
  return topics;
}

// Kept apart from the commands so that print_examples and the command loop of print_everything
// don't run over sections. A word present in both maps gets the command's help from print_help,
// which tries that map first.
const TopicMap& help_sections() {
  static const TopicMap topics = index_by_word({help::section_topics()});
  return topics;
}

// Line by line, so that the pager can count them.
void print_text(std::string_view text) {
  // Expansion has to come before the split: a snippet that turns into several lines is then
  // counted by the pager line by line.
  const std::string lines = help::expand_snippets(text);
  // Starts after the first newline, since the raw strings open with one, and prints only what a
  // newline ends. For "\nab\nc\n" start is 1 and end is 3, giving "ab"; then start is 4 and end is
  // 5, giving "c"; the next search finds nothing and the loop stops. Text without any newline
  // prints nothing, because npos + 1 wraps to 0 and the search from there fails as well.
  for (size_t start = lines.find('\n') + 1, end; (end = lines.find('\n', start)) != lines.npos; start = end + 1) {
    print_help_line(lines.substr(start, end - start));
  }
}

void print_example_lines(const Topic& topic) {
  // Applies only to topics that carry the flag. With g_optional empty they still print; with
  // g_optional set to "a", a flagged topic whose word is "x" is skipped and one whose word is "a"
  // is shown.
  if (topic.hides_examples_in_other_modes && !g_optional.empty() && g_optional != topic.word) return;
  print_text(topic.examples);
}

// Prints the text, then the heading, then the examples. The heading is left out when there are no
// examples or when the topic turns it off, but the examples themselves don't depend on that
// switch.
void print_topic(const Topic& topic) {
  print_text(topic.text);
  if (!topic.examples.empty() && topic.has_examples_heading) print_help_line("    Examples:");
  print_example_lines(topic);
}

// Lists each key with its description in two columns. The width is worked out per map, so the
// command list and the section list can have different column positions.
void print_descriptions(const TopicMap& topics) {
  size_t width = 0;
  // The extra 1 keeps a space after the longest word: if that is "versum", the width is 7 and "d"
  // is padded with six spaces.
  for (const auto& entry : topics) width = std::max(width, entry.first.size() + 1);
  for (const auto& [word, topic] : topics) {
    // A string_view need not end in a null character, which %s relies on, hence the std::string
    // copy; it lives until the end of this statement. The * in the format reads an int, so the
    // size_t has to be cast.
    const std::string column = format_text("%-*s", static_cast<int>(width), std::string(word).c_str());
    print_to_log(column);
    set_color_green();
    // The log gets the word in any case, while the screen gets it only when not silent. No newline
    // is added, so that the description lands on the same row, and the colour is reset before it
    // is printed.
    if (!g_silent) print_paged(column, /*no_newline=*/true);
    reset_color();
    print_help_line(topic->description);
  }
}

void print_help_words() {
  print_text(kHowToAsk);
  print_descriptions(help_commands());
  print_descriptions(help_sections());
}

void print_titled_section(std::string_view title, std::string_view word) {
  print_separator_paged('-');
  print_help_line(title);
  // at() throws std::out_of_range for an unknown word, so the words passed in must exist in
  // section_topics(). Renaming one of those sections means changing the calls in print_everything
  // too.
  print_topic(*help_sections().at(word));
}

// Covers every key of the command map in sorted order, but just the three sections named below; a
// new section needs its own call here to be part of the full help.
void print_everything() {
  print_usage();
  print_help_line("Usage full:");
  for (const auto& [word, topic] : help_commands()) {
    print_topic(*topic);
    print_separator_paged('-');
  }
  print_titled_section("Extended switches:", "normal");
  print_titled_section("kelvarium switches:", "tamlo");
  print_titled_section("Voodoo switches", "voodoo");
  print_text(kQuotesNote);
}

}  // namespace

// Each colour holds until the next call changes it, so the final reset keeps the red from spilling
// into what follows, such as the "Usage full:" line of print_everything.
void print_usage() {
  print_text(kUsage);
  set_color_yellow();
  print_help_line("    More help: kelvarium h       Extended help: kelvarium h h");
  set_color_red();
  print_help_line("Look for newer version  (Internet):             kelvarium update");
  reset_color();
}

void print_banner() {
  // Has to come first, as clearing later would wipe what was already printed.
  clear_terminal();
  set_color_green();
  print_text(kLogo);
  reset_color();
  print_text(kFeatures);
  set_color_red();
  print_help_line("  Extended help:   kelvarium h h           ALL IN:   kelvarium h full");
  reset_color();
}

// The tests run from narrow to wide: no word gives the list, a command or section gives its topic,
// and a word found in neither map, such as a mistyped one, gives the full help instead of an
// error. The contains() checks also keep the at() lookups behind them from throwing.
void print_help(std::string_view word) {
  if (word.empty()) {
    print_help_words();
  } else if (help_commands().contains(word)) {
    print_command_help(word);
    print_separator_paged('-');
    print_text(kQuotesNote);
  } else if (help_sections().contains(word)) {
    print_topic(*help_sections().at(word));
  } else {
    print_everything();
  }
}

void print_examples(std::string_view word) {
  // An empty or unknown word, or one that names a section, selects the examples of all the
  // commands.
  const bool wants_all = !help_commands().contains(word);
  for (const auto& [key, topic] : help_commands()) {
    // Keys are compared whole, so asking for "c" doesn't bring in "cp". An alias matches its own
    // key, and the topic is then printed once.
    if (!wants_all && key != word) continue;
    print_example_lines(*topic);
    print_separator_paged('-');
  }
}

// The word must be a known command or alias, or at() throws std::out_of_range. print_help checks
// this before calling; other callers have to do the same.
void print_command_help(std::string_view word) { print_topic(*help_commands().at(word)); }
