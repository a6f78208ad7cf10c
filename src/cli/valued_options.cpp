/*
 * Ties option words to the variables they fill and reads their values off the command line. The
 * constructor builds a table whose rows pair a name with a reader that writes into the archiver, a
 * global or a member of the object itself. read() finds the row for a word and lets its reader
 * consume the arguments behind it, and it tries the compact forms when no row matches. Readers
 * with side effects of their own are written out first; the rest come from factories.
 */
#include "cli/valued_options.h"

#include <algorithm>
#include <limits>

#include "cli/archiver.h"
#include "cli/messages.h"
#include "cli/password.h"
#include "cli/version_options.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace {

// The text is only a temporary: parse_range turns it into the global bounds, so nothing keeps the
// typed form.
void read_range(const char* name, Arguments& arguments) {
  std::string text;
  read_string_option(text)(name, arguments);
  parse_range(text);
}

// Bare, it asks for an executable named after the archive.
void read_sfx(const char* name, Arguments& arguments) {
  // Recorded apart from the text, so that the option counts as given whatever g_sfx ends up
  // holding.
  g_sfx_given = true;
  read_aliased_string_option(g_sfx)(name, arguments);
}

void read_archive_key(const char* name, Arguments& arguments) {
  read_key_option(g_key)(name, arguments);
  // Both debug lines print a fixed word in place of the password, which keeps it out of the debug
  // output.
  print_debug3("44072: Password        %s\n", "(hidden)");
  print_debug3("44073: Password string %s\n", "(hidden)");
}

OptionReader read_index(Archiver& archiver) {
  return [&archiver](const char* name, Arguments& arguments) {
    read_string_option(g_index)(name, arguments);
    // Copied after the read, so that the global and the archiver hold the same folder.
    archiver.index_folder = g_index;
  };
}

OptionReader read_repack(Archiver& archiver) {
  return [&archiver](const char*, Arguments& arguments) {
    // This take() does not check for a word first. The needs_value mark on the table row
    // guarantees one, since read() refuses -repack as the last word.
    archiver.repack = arguments.take();
    // A name without an extension gets the archive's: "copy" becomes "copy.zpaq".
    if (extract_extension(archiver.repack).empty()) archiver.repack += ".zpaq";
    // A second operand is optional and serves as the password. It fills the same key2 as -key2, so
    // whichever option comes later wins; without it, key2 keeps its value.
    if (arguments.at_operand()) archiver.key2 = make_password_key(arguments.take());
  };
}

// Values are appended, so a repeated -to adds destinations rather than replacing the earlier ones.
OptionReader read_destinations(std::vector<std::string>& to_list) {
  return [&to_list](const char* name, Arguments& arguments) {
    for (const std::string& value : arguments.take_operands()) {
      to_list.push_back(replace_all(trim_spaces(value), "\"", ""));
      echo_option("48042: Option %-21s <<%s>>\n", name, to_list.back().c_str());
    }
    // A bare -to still leaves one entry, an empty one. If an earlier -to already filled the list,
    // nothing is added.
    if (to_list.empty()) to_list.emplace_back();
  };
}

OptionReader read_until(Archiver& archiver) {
  return [&archiver](const char*, Arguments& arguments) {
    // Must come before take_until_value, which consumes the words. Only the first is kept: for a
    // date typed as the two words 2024-06-05 and 10:30, g_until holds 2024-06-05.
    g_until = arguments.peek();
    archiver.until = take_until_value(arguments);
    // A date also becomes the version date, the same member that -timestamp fills, so the later of
    // the two options wins. A version number or a negative count leaves it alone.
    if (is_until_date(archiver.until)) archiver.version_date = archiver.until;
  };
}

// A -exec that lost its value must still count: without -exec, n deletes.
void read_exec(const char* name, Arguments& arguments) {
  g_exec_given = true;
  read_aliased_string_option(g_exec)(name, arguments);
}

}  // namespace

// The readers keep references to their targets, including members of this object, which is why
// copying is disabled. Those members are declared before options_ and so exist when the table is
// built. Two rows may share a target, as -n and -limit do. The search stops at the first match, so
// a second row with the same name would never be reached.
ValuedOptions::ValuedOptions(Archiver& archiver)
    : archiver_(archiver),
      options_{
          {"-all", read_int_or_short_option(archiver.all, 4)},
          {"-fragment", read_int_or_short_option(archiver.fragment)},
          {"-filelength", read_int_option(archiver.filelength)},
          {"-dirlength", read_int_option(archiver.dirlength)},
          {"-n", read_int_option(archiver.limit)},
          {"-limit", read_int_option(archiver.limit)},
          {"-buffer", read_int_or_short_option(g_buffer)},
          {"-chunk", read_int64_option(g_chunk)},
          {"-minsize", read_int64_option(g_minsize)},
          {"-maxsize", read_int64_option(g_maxsize)},
          {"-method", read_string_option(archiver.method)},
          {"-threads", read_int_or_short_option(archiver.threads)},
          {"-summary", read_level_option(archiver.summary)},
          {"-snapshot", read_aliased_string_option(archiver.snapshot)},
          {"-dataset", read_aliased_string_option(g_dataset)},
          {"-find", read_aliased_string_option(archiver.searchfrom), "-search"},
          {"-replace", read_aliased_string_option(archiver.replaceto)},
          {"-orderby", read_aliased_string_option(g_orderby)},
          {"-findhash", read_aliased_string_option(findhash_), "-searchhash"},
          {"-exec_error", read_aliased_string_option(g_exec_err), "-exec_err"},
          {"-exec_warn", read_aliased_string_option(g_exec_warn)},
          {"-exec_ok", read_aliased_string_option(g_exec_ok)},
          {"-copy", read_aliased_string_option(g_copy)},
          {"-freeze", read_aliased_string_option(g_freeze)},
          {"-output", read_aliased_string_option(g_output), "-out"},
          {"-ifexist", read_aliased_string_option(g_ifexist), "-ifexists"},
          {"-script", read_aliased_string_option(g_script)},
          {"-sfx", read_sfx},
          {"-deleteinto", read_aliased_string_option(g_deleteinto)},
          {"-sfxto", read_aliased_string_option(sfxto_)},
          {"-exec", read_exec},
          {"-comment", read_aliased_string_option(archiver.comment, &g_comment)},
          {"-checktxt", read_aliased_string_option(archiver.checktxt, &g_checktxt)},
          {"-fasttxt", read_aliased_string_option(archiver.fasttxt, &g_fasttxt)},
          {"-timestamp", read_date_option(archiver.version_date, PeriodEdge::kFirstSecond)},
          {"-datefrom", read_date_option(g_datefrom, PeriodEdge::kFirstSecond)},
          {"-dateto", read_date_option(g_dateto, PeriodEdge::kLastSecond)},
          {"-not", read_list_option(archiver.not_list, &archiver.not_value)},
          {"-sfxnot", read_list_option(sfxnot_list_, &sfxnot_value_)},
          {"-only", read_list_option(archiver.only_list)},
          {"-sfxonly", read_list_option(sfxonly_list_)},
          {"-always", read_list_option(always_list_)},
          {"-sfxuntil", read_string_option(sfxuntil_)},
          {"-range", read_range},
          {"-index", read_index(archiver)},
          {"-key", read_archive_key},
          {"-key2", read_key_option(archiver.key2)},
          {.name = "-repack", .read = read_repack(archiver), .needs_value = true},
          {"-to", read_destinations(archiver.to_list)},
          {.name = "-until", .read = read_until(archiver), .needs_value = true},
      } {}

bool ValuedOptions::read(const std::string& word, Arguments& arguments) {
  // The whole word must match, by name or alias; there is no prefix matching.
  const auto option = std::ranges::find_if(
      options_, [&](const Option& row) { return word == row.name || (row.alias && word == row.alias); });
  // Short forms come last, so a word listed in the table always goes to its own reader.
  if (option == options_.end()) return read_short_form(word);
  // Refused before anything is taken, so the caller can still treat the word as something else.
  if (option->needs_value && arguments.empty()) return false;
  // The reader gets the main name even when the alias was typed: -search is passed on as -find.
  option->read(option->name, arguments);
  return true;
}

// -m5 and -t8 carry their value in the same word.
bool ValuedOptions::read_short_form(const std::string& word) {
  // The length test protects word[2]. The digit test lets "-m5" through and turns away "-m" and
  // "-mx5".
  if (word.size() < 3 || !is_digit(word[2])) return false;
  if (word.starts_with("-m")) {
    // Everything behind the letter is kept as text, not just the digit: "-m511" gives the method
    // "511".
    archiver_.method = word.substr(2);
    echo_option("45599: Option %-21s %21s\n", "-method", archiver_.method.c_str());
    return true;
  }
  if (word.starts_with("-t")) {
    // The bound passed is the largest uint32_t, so that the cast does not cut the number.
    archiver_.threads =
        static_cast<uint32_t>(parse_bounded_number("-threads", word.substr(2), std::numeric_limits<uint32_t>::max()));
    echo_option("45683: Option %-21s %21s\n", "-threads", format_thousands(archiver_.threads).c_str());
    return true;
  }
  return false;
}
