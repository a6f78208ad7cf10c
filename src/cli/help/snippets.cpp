/*
 * Fills the named gaps in the help texts. A table pairs each name, braces included, with a
 * function that builds its text: fixed blocks are returned from constants, the hash lists are
 * built from hash_registry, and the date comes from the clock. expand_snippets walks that table
 * over one topic's text and calls a function only when its name occurs there. The result depends
 * on g_utc at the time of the call, so the switches should be set before help is expanded.
 */
#include "cli/help/snippets.h"

#include "foundation/dates.h"
#include "foundation/text.h"
#include "foundation/version.h"
#include "hash/registry.h"
#include "options/options.h"

namespace help {
namespace {

// The last line has no line break, here and in the other blocks made to stand on a line of their
// own: the break that follows {ranges} in the topic ends it. One added here would print an empty
// line.
constexpr char kRanges[] =
    "+ : -range X:Y    Range versions [X-Y]\n"
    "+ : -range X:     Range versions [X-THE LAST]\n"
    "+ : -range :X     Range versions [1-X]\n"
    "+ : -range X      Range is single version X\n"
    "+ : -range ::X    Last X versions";

constexpr char kDateFilters[] =
    "+ : -datefrom X   datetime>=X, from the first second of X\n"
    "+ : -dateto   Y   datetime<=Y, to the last second of Y (2017: all of 2017)\n"
    "+ :               Even length, leading zeros: 2022, 202210, 2022-12-25,\n"
    "+ :               2002-12-25_03:04:05, 20121225030405";

constexpr char kSizeFilters[] =
    "+ : -maxsize  X   Files of X bytes or less. Use K, M, G, T and KB,MB,GB,TB\n"
    "+ : -minsize  Y   Files of Y bytes or more. ex. 3000000, 3.000.000, 3000K,\n"
    "+ :               3.2KB, 3M, 3MB, 2G, 3GB, 2TB, 3T";

constexpr char kOrder[] =
    "+ : -orderby x    Sort files by (one or more of) ext;size;name;hash;date;data;nilsimsa;\n"
    "+ : -desc         Descending sort (if -orderby)";

constexpr char kPlaceholders[] =
    "                  Substitute %hour %min %sec %weekday %year %month %day\n"
    "                  %week %date %time %datetime %timestamp";

constexpr char kRiskWarning[] = "   RISKY COMMAND: DO NOT USE IF YOU DO NOT UNDERSTAND!";

// Unlike the other blocks this one begins and ends with a line break, which sets it off with an
// empty line above and below when its name has a line to itself.
constexpr char kQuotesWarning[] =
    "\n"
    "****  LUKE... REMEMBER... !USE THE DOUBLEQUOTES! ...\n"
    "\n"
    "      BEWARE of single -  \"-wombi\" DOES NOT WORK!\n";

// One line for each hash type that an archive can, or cannot, store.
std::string hash_switch_lines(bool storable) {
  std::string lines;
  for (const HashTypeEntry& type : hash_registry) {
    if (type.iszpaq != storable) continue;
    // The break goes before each line but the first, so the result ends without one and an empty
    // selection gives an empty string.
    if (!lines.empty()) lines += '\n';
    // The prefix of 4 characters, the name padded to 13 and one space make 18, the column where
    // the topics start their switch texts. A name longer than 13 pushes its description to the
    // right.
    lines += format_text("+ : %-13s %s", type.switch_name, type.description);
  }
  return lines;
}

std::string hash_switch_names(bool storable) {
  std::string line = "+ : ";
  for (const HashTypeEntry& type : hash_registry) {
    if (type.iszpaq == storable) line += format_text("%s ", type.switch_name);
  }
  return line;
}

// A plain function pointer, not a string, lets the table be constexpr although some texts exist
// only at run time. The lambdas convert to it because they capture nothing.
struct Snippet {
  std::string_view name;
  std::string (*text)();
};

constexpr Snippet kSnippets[] = {
    {"{ranges}", [] { return std::string(kRanges); }},
    {"{date filters}", [] { return std::string(kDateFilters); }},
    {"{size filters}", [] { return std::string(kSizeFilters); }},
    {"{order}", [] { return std::string(kOrder); }},
    {"{placeholders}", [] { return std::string(kPlaceholders); }},
    {"{risk warning}", [] { return std::string(kRiskWarning); }},
    {"{quotes warning}", [] { return std::string(kQuotesWarning); }},
    {"{storable hashes}", [] { return hash_switch_lines(true); }},
    {"{hashes}", [] { return hash_switch_lines(true) + '\n' + hash_switch_lines(false); }},
    {"{hash names}", [] { return hash_switch_names(true) + '\n' + hash_switch_names(false); }},
    {"{now}", [] { return format_date(now_decimal_date_utc(), g_utc); }},
    {"{update host}", [] { return std::string(kUpdateHost); }},
    {"{blank}", [] { return std::string(" "); }},  // at the end of a line, where an editor would drop a real one
};

}  // namespace

std::string expand_snippets(std::string_view text) {
  std::string expanded(text);
  // Names are replaced in table order. A name inside an inserted text would therefore be expanded
  // only if its entry stands further down the table.
  for (const Snippet& snippet : kSnippets) {
    // The search comes first so that text() runs only when needed: a topic without {now} does not
    // read the clock, and one without {hashes} does not walk the registry.
    if (expanded.find(snippet.name) != expanded.npos) expanded = replace_all(expanded, snippet.name, snippet.text());
  }
  return expanded;
}

}  // namespace help
