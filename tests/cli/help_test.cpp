/*
 * Runs the program in a sandbox, reads its help screens as text and checks both what they say and
 * whether the example commands printed on them work. Help fetches a screen, splits it into lines
 * and collects the listed words; the example tests join continued lines, cut each command out with
 * a regular expression and run it. HelpExamples divides that work by index, so its instances must
 * walk the words and examples in the same order. Examples that are run for their effect need files
 * first: either a tree rebuilt before each run or a fixture copied afresh for each one.
 */
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

using Lines = std::vector<std::string>;

constexpr size_t kPagerWidth = 78;
// Serves as a marker: the help of a command must contain it, the help of a section must not.
constexpr char kQuotesNote[] = "REMEMBER TO USE DOUBLE QUOTES!";

// Turns the arguments of a help call into text that tests can search. The three helpers build on
// each other: help_words() reads lines(), which reads screen(), so a nonzero exit status is
// reported from whichever one a test calls.
class Help : public Sandbox {
 protected:
  // The screen after the version line.
  std::string screen(const std::string& arguments) const {
    const Outcome outcome = run(arguments);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and can't stand in
    // a function that returns a string.
    EXPECT_THAT(outcome, ExitsWith(0)) << arguments;
    // Without a line break find() gives npos, and npos + 1 wraps to 0, so the whole output is
    // returned. "v1\nUsage" gives "Usage".
    return outcome.screen.substr(outcome.screen.find('\n') + 1);
  }

  // Line ends are dropped and blank lines are kept as empty strings; a final line break adds no
  // extra entry.
  Lines lines(const std::string& arguments) const {
    std::istringstream text(screen(arguments));
    Lines result;
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }

  // As "h h" lists them: the commands, then the sections.
  Lines help_words() const {
    // Lower-case letters and digits only, so the words can later be put into a regular expression
    // without escaping.
    static const std::regex word("[a-z0-9]+");
    const Lines list = lines("h h");
    Lines words;
    // The list proper starts after the first line that consists of exactly one space; what stands
    // above it is not searched for words.
    for (auto line = std::find(list.begin(), list.end(), " ") + 1; line < list.end(); ++line) {
      std::smatch match;
      // Only the first match in a line counts: "trim              Trim .zpaq archive" yields
      // "trim". A line with no lower-case letter or digit yields nothing.
      if (std::regex_search(*line, match, word)) words.push_back(match.str());
    }
    return words;
  }
};

// Pairs each way of asking for help with a text it must show and one that belongs to another
// screen, so a route that falls through to the wrong screen fails on either side.
TEST_F(Help, EachRouteShowsItsOwnScreen) {
  const struct {
    const char* arguments;
    const char* shown;
    const char* absent;
  } cases[] = {
      {"", "Usage: kelvarium command archive.zpaq", "Usage full:"},
      {"--help", "Swiss army knife", "Usage:"},
      {"h h", "\ntestbackup        Multipart hardening\ntrim              Trim .zpaq archive", "CMD"},
      {"HELP x", "+ : -range ::X    Last X versions\n    Examples:\n", "Usage full:"},
      {"h X", "Usage full:", "Always overwrite"},
      {"h full", "Voodoo switches\n  -repack F [X]", "{blank}"},
      {"h main", "1..5=faster..better \n", kQuotesNote},
      {"h zfs", "zfsproxrestore\nAsk extensive help", "Examples:"},
      {"-he n", "   RISKY COMMAND", "Examples:"},
      {"-he upgrade", "Check for updates", "Add a folder"},
      {"-he main", "Check for updates", "CMD"},
      {"-examples", "\n\n****  LUKE", "CMD"},
  };
  for (const auto& route : cases) {
    EXPECT_THAT(screen(route.arguments), AllOf(HasSubstr(route.shown), Not(HasSubstr(route.absent))))
        << route.arguments;
  }
}

// Walks the whole list and checks that each word leads to its own text, with the marks of a
// command or of a section according to its place in the list.
TEST_F(Help, EveryListedWordHasAHelpOfItsOwn) {
  const Lines words = help_words();
  // Fatal, since the step back by four from the end needs at least four words. A command added to
  // the list or taken from it changes this number.
  ASSERT_EQ(words.size(), 60u);
  // The last four words are the sections; only the commands before them have to be in alphabetical
  // order.
  const auto sections = words.end() - 4;
  EXPECT_TRUE(std::is_sorted(words.begin(), sections));

  std::set<std::string> texts;
  for (auto word = words.begin(); word != words.end(); ++word) {
    const std::string text = screen("h " + *word);
    // "h X" shows "Usage full:", so finding it here would mean that a listed word got the general
    // screen instead of its own.
    EXPECT_THAT(text, Not(HasSubstr("Usage full:"))) << *word;
    // Compares two truths: the note must be present exactly when the word stands before the
    // sections. A missing note on a command fails just as an extra one on a section does.
    EXPECT_EQ(text.find(kQuotesNote) != text.npos, word < sections) << *word;
    // A brace in the text is taken as a snippet name that was not replaced, like the "{blank}"
    // ruled out for "h full"; voodoo must contain one.
    EXPECT_EQ(text.find('{') != text.npos, *word == "voodoo") << "a misspelt snippet in " << *word;
    texts.insert(text);
  }
  // The set keeps equal texts once, so 60 words must leave 59 texts. One more pair with the same
  // help would leave 58.
  EXPECT_EQ(texts.size(), words.size() - 1);  // update and upgrade share one
}

// The help of "a" must leave out a hash that the help of "dir" offers. The searches across a line
// break also fix which switch follows which.
TEST_F(Help, AddOffersOnlyTheHashesThatAnArchiveCanStore) {
  EXPECT_THAT(screen("h a"), AllOf(HasSubstr("+ : -whirlpool    Slow but"), Not(HasSubstr("-wyhash"))));
  EXPECT_THAT(screen("h sum"), HasSubstr("Very fast and strong\n+ : -sha1b        Fair speed"));
  EXPECT_THAT(screen("h sum"), HasSubstr("some collisions known\n+ : -crc32c       'Castagnoli'"));
  // Contains compares whole lines here, so the space at the end of the text counts.
  EXPECT_THAT(lines("h dir"), Contains("+ : -crc32c -wyhash -nilsimsa -entropy -quick "));
}

TEST_F(Help, UntilIsShownWithTheCurrentTime) {
  // Checks only the shape, as in 2024-06-05 12:34:56, because the value differs from run to run.
  EXPECT_THAT(screen("h normal"), testing::ContainsRegex("^  -until 2[0-9]{3}-[0-9-]{5} [0-9:]{8}   Set date"));
}

// Goes to run() directly and not through screen(), which cuts off the first line: here even that
// line must not appear.
TEST_F(Help, SilentShowsNothing) { EXPECT_EQ(run("h -silent").screen, ""); }

// The command line of an example as shell words that stand for themselves; empty for a line that holds none.
std::string command_of(const std::string& example, const std::regex& pattern) {
  std::smatch match;
  if (!std::regex_search(example, match, pattern)) return {};
  // Quotes are dropped before the split, so each piece between blanks becomes an argument of its
  // own, even inside a quoted text.
  std::istringstream arguments(std::regex_replace(match.str(1), std::regex("\""), ""));
  std::string command;
  // Single quotes keep the shell from expanding * or ~: find . "*.cpp" becomes 'find' '.' '*.cpp'
  // with a space at the end, so that a caller can append more switches directly.
  for (std::string argument; arguments >> argument;) command += "'" + argument + "' ";
  return command;
}

// A line that ends in a backslash goes on in the next one, as in the shell.
Lines joined(const Lines& lines) {
  Lines result;
  bool goes_on = false;
  for (const std::string& line : lines) {
    // goes_on can be true only after a line has been stored, so back() never meets an empty
    // result.
    goes_on ? result.back() += line : result.emplace_back(line);
    // The space before the backslash is part of the test; a line that ends in a backslash right
    // after another character stays on its own.
    goes_on = result.back().ends_with(" \\");
    // Takes away the backslash but leaves the space, which keeps the last argument of this line
    // apart from the first of the next.
    if (goes_on) result.back().pop_back();
  }
  return result;
}

// Hundreds of runs, slow under a sanitizer: the commands are dealt out to several tests, which run side by side.
constexpr size_t kShares = 6;
// The parameter is the number of a share, from 0 to kShares - 1. A test adds no work by having
// more shares, it only splits the same list more finely.
class HelpExamples : public Help, public testing::WithParamInterface<size_t> {};
INSTANTIATE_TEST_SUITE_P(Help, HelpExamples, testing::Range(size_t{0}, kShares));

// Takes every kShares-th command, starting at its own share number. With 56 commands, shares 0 and
// 1 get ten each and the other four get nine.
TEST_P(HelpExamples, TheParserAcceptsThem) {
  // A placeholder, a prompt, an empty screen, and switches that are refused or unknown here.
  const std::regex exceptions("-key$|-key <|-silent|-sha256 -blake3|\"--[0-9]+d\"");
  const Lines words = help_words();
  // size() is unsigned: with fewer than four words the subtraction in the loop would wrap to a
  // huge bound and the index would run past the list.
  ASSERT_GT(words.size(), 4u);
  for (size_t i = GetParam(); i < words.size() - 4; i += kShares) {
    const std::string& word = words[i];
    if (word == "zfs" || word == "upgrade") continue;
    // An example either begins the line or follows a description of 27 to 37 characters and a
    // space or colon. The word must be followed by a space or the line's end, so "s" does not
    // match "sum". The command stops before <, > or |, as those belong to the shell.
    const std::regex pattern("^(?:.{27,37}[ :]|)(" + word + "(?: [^<>|]*|$))");
    int found = 0;
    for (const std::string& example : joined(lines("-he " + word))) {
      const std::string command = command_of(example, pattern);
      if (command.empty()) continue;
      // Counted before the exceptions are applied, so a command whose examples are all exempt
      // still passes the count at the end.
      ++found;
      // Searches the example and not the command, which has already lost its quotes and anything
      // from < onwards, both of which the exceptions look for.
      if (std::regex_search(example, exceptions)) continue;
      // No command takes these two together, so the run stops between the parser and the command.
      const Outcome outcome = run(command + "-chunk 1 -index x");
      // Any of these refusals shows that the switches were read. The exit status is left
      // unchecked, as the run is meant to be refused.
      EXPECT_THAT(outcome.screen, testing::ContainsRegex("-chunk works only|for -chunk|-chunk incompatible"))
          << example;
      EXPECT_THAT(outcome.screen + outcome.errors, Not(HasSubstr("Unknown option"))) << example;
    }
    // Guards against an empty pass: if the layout of the help changed and the pattern matched
    // nothing, the loop would check nothing.
    EXPECT_GT(found, 0) << word;
  }
}

// A small tree in which every example of the folder tools has something to show: dates at the edges of periods,
// duplicates, a tree of a known size.
constexpr char kExampleTree[] = R"(
rm -rf ./* && export TZ=UTC &&
mkdir -p data/sub data/docs home/u1 home/u2 photos bak d0/s mirror vbox uno/_tank/d uno/_tmp z/s mail \
  tank/d/.zfs/snapshot/fc src arch/mail &&
printf alpha > data/a.txt && printf alpha > data/sub/a2.txt && printf beta > data/b.log && printf gamma > data/sub/c.log &&
printf w > data/sub/wombi.txt && printf e > data/eve.txt && printf x > data/xmas.txt && printf 123 > data/docs/d &&
touch -d 2020-01-01 data/a.txt && touch -d 2020-02-01 data/b.log && touch -d 2020-03-01 data/sub/c.log &&
touch -d 2020-04-01 data/sub/wombi.txt && touch -d 2020-05-01 data/sub/a2.txt && touch -d 2020-05-02 data/docs/d &&
touch -d '2022-12-24 23:59:59' data/eve.txt && touch -d '2022-12-25 00:00:00' data/xmas.txt &&
touch -d 2019-01-01 data/docs data/sub data && printf 12 > arch/mail/m &&
printf 1 > home/u1/f && printf 22 > home/u2/g && printf p > photos/p.jpg &&
printf d > d0/s/f && cp -a d0 d1 && cp -a d0 d2 && cp -a d0 d3 && cp -a data/. mirror/ &&
printf v > vbox/v &&
head -c 1000000 /dev/zero > z/a && printf 333 > z/s/b && printf 333 > z/s/b2 && head -c 65536 /dev/urandom > z/r.exe &&
yes 'a line of text' | head -c 100000 > z/t.exe &&
printf m > mail/Inbox && printf '#!/bin/sh\ntouch ran\n' > backup.sh && chmod +x backup.sh &&
printf t1 > tank/d/.zfs/snapshot/fc/t1 && printf t2 > tank/d/.zfs/snapshot/fc/t2 && cp -a tank/d/.zfs/snapshot/fc/. uno/_tank/d/ &&
printf a > r1.txt && printf b > 'r 2.txt' && printf j > x.jpg && printf c > y.cpp &&
for f in x2016:'2016-12-31 23:59:59' x2017a:'2017-01-01 00:00:00' x2017b:'2017-12-31 09:00:00' x2018:'2018-01-01'; do
  printf 1 > ${f%%:*}.exe && touch -d "${f#*:}" ${f%%:*}.exe; done &&
for i in $(seq 1 12); do head -c $i /dev/zero > src/f$i.cpp; done
)";

// Where the help names a path outside the sandbox, the tree above has its own.
constexpr std::pair<const char*, const char*> kExamplePaths[] = {
    {"/n/tmp/", "uno/_tmp/"},
    {"/n/tank/d", "uno/_tank/d"},
    {"/tank/", "tank/"},
    {"/bak", "bak"},
    {"/data", "data"},
    {"/home/", "home/"},
    {"/home", "home"},
    {"/photos", "photos"},
    {"/d0", "d0"},
    {"/d1", "d1"},
    {"/d2", "d2"},
    {"/d3", "d3"},
    {"/vbox", "vbox"},
    {"/mnt/", ""},
    {"~/mail/", "mail/"},
    {"/tmp/full", "\"$PWD\"/full"},
};

// Replaces a path only after a space, or a space and a quote, so the same text in the middle of
// another path stays. The command sum /data becomes sum data. A result loses its leading slash or
// starts with a quote, so later entries do not match it again.
std::string with_local_paths(std::string command) {
  for (const auto& [theirs, ours] : kExamplePaths) {
    for (const char* before : {" ", " \""}) {
      command = std::regex_replace(
          command, std::regex(std::regex_replace(before + std::string(theirs), std::regex("[\\\\*?.]"), "\\$&")),
          before + std::string(ours));
    }
  }
  return command;
}

// Benchmarks and the heavy self test run for as long as they are told: here, as short as they may.
std::string in_short_time(const std::string& word, std::string command) {
  if (word == "b") {
    // An existing -n is removed first, so that only one remains: b -n 10 -sha256 becomes b -sha256
    // -n 1.
    command = std::regex_replace(command, std::regex(" -n [0-9]+"), "");
    return command + " -n 1";
  }
  // Only an autotest with -all gets the limit; other commands come back unchanged.
  return word == "autotest" && command.find("-all") != std::string::npos ? command + " -n 200000" : command;
}

// One expected result for one example. Fields that are not needed hold "" and not null, because
// the test looks at their first character to see whether they are set.
struct ExampleCase {
  const char* word;
  const char* line;   // how the example's line begins
  const char* setup;  // a script run before it
  int status;         // -1: the check decides
  const char* shows;  // a regular expression found in what it prints
  const char* hides;  // one that is not; empty for none
  const char* check;  // a script that must succeed after it, with $status and out.txt, its output
  const char* input;  // typed at its prompt
};

// Each example must be matched by exactly one row. In the patterns [^\n]* stays within a line and
// [^@]* may cross several. Many numbers come from kExampleTree: data holds 5+5+4+5+1+1+1+3 = 25
// bytes in 8 files and 3 folders, itself included, so a change to the tree changes rows here.
// Others sit at a limit: of files with 101 to 112 bytes the ten biggest end at s103, so s102 must
// be hidden.
const ExampleCase kExampleCases[] = {
    {"sum", "SHA-1 of every file", "", 0, "\\|SHA-1: [0-9A-F]{40} \\[ +5\\] +\\|data/a.txt\n", "", "", ""},
    {"sum", "XXH3 multithreaded", "", 0, "\\|XXH3: [0-9A-F]{32} [^\n]*\\|data/b.log\n", "", "", ""},
    {"sum", "BLAKE3, memory mapped", "", 0, "\\|BLAKE3: [0-9A-F]{64} [^\n]*\\|data/b.log\n", "", "", ""},
    {"sum", "Only the GLOBAL hash", "", 0, "GLOBAL SHA256: [0-9A-F]{64}\n", "\\|XXH3:", "", ""},
    {"sum", "One hash for each subfolder", "", 0, "MAGIC_XXH3: [0-9A-F]{64} u1/\n[^@]*MAGIC_XXH3: [0-9A-F]{64} u2/\n",
     "", "", ""},
    {"sum", "Only the big files", "truncate -s 104857600 data/big.img", 0, "\\|data/big.img\n", "\\|data/a.txt", "",
     ""},
    {"sum", "In order of size", "", 0, "\\[ +1\\] [^\n]*\n[^@]*\\[ +4\\] [^\n]*data/b.log\n[^@]*\\[ +5\\]", "", "", ""},
    {"sum", "Duplicated files with sha256", "", 0, "=== \"data/sub/a2.txt\"", "",
     "test -e data/a.txt && test -e data/sub/a2.txt", ""},
    {"sum", "Delete the duplicates", "", 0, "", "", "test -e data/a.txt && ! test -e data/sub/a2.txt", "iamsure"},
    {"sum", "Rename files to their hash", "", 0, "", "",
     "! test -e photos/p.jpg && ls photos | grep -qiE '[0-9a-f]{32}'", "y"},
    {"sum", "Write a hash list for versum", "", 0, "", "", "$K versum hashes.txt >/dev/null", ""},
    {"sum", "Check an archive against its MD5", "$K a bak/1.zpaq data -checktxt", 0, "", "", "", ""},
    {"sum", "like md5sum", "", 0, "", "", "md5sum -c --strict out.txt", ""},
    {"sum", "hashdeep-compatible", "", 0, "", "", "hashdeep -c md5 -l -r -a -k h.txt data", ""},
    {"hash", "SHA-1 of every file", "", 0, "\n[0-9a-f]{40} data/a.txt\n", "", "", ""},
    {"hash", "XXH3 multithreaded", "", 0, "\n[0-9a-f]{32} data/a.txt\n", "", "", ""},
    {"hash", "SHA256 to file", "", 0, "", "", "sha256sum -c --strict 1.txt && sha256sum -c --strict out.txt", ""},
    {"versum", "versum /n/tmp/xx.txt", "$K sum tank/d/.zfs/snapshot/fc -forcezfs -xxhash -noeta -out uno/_tmp/xx.txt",
     0, "Files +2 vs exp +2  this is good\n", "", "", ""},
    {"versum", "versum /n/tmp/hashdeep.txt", "hashdeep -c md5 -l -r tank/d/.zfs/snapshot/fc > uno/_tmp/hashdeep.txt", 0,
     "Files +2 vs exp +2  this is good\n", "", "", ""},
    {"versum", "Compare the MD5", "$K a 1.zpaq data -checktxt", 0, "OK +1\n", "", "", ""},
    {"versum", "Compare the CRC-32", "$K a 1.zpaq data -fasttxt", 0, "OK +1\n", "", "", ""},
    {"versum", "Compare the quick", "$K a 1.zpaq data -fasttxt", 0, "same samples .*\n[^@]*only samples compared", "",
     "", ""},
    {"c", "Compare master d0 against", "echo 1 >> d3/s/f", 2, "diff size [^\n]*d0/s/f\n", "", "", ""},
    {"c", "Multithread compare", "", 0, "NO diff in slave dirs \\(fast check, only size\\)", "", "", ""},
    {"c", "Hashed compare", "printf e > d2/s/f", 2, "XXH3 different [^\n]*\\(2\\) d0/s/f\n", "", "", ""},
    {"s", "Size and free space", "", 0, "Dir  0 +25 [^\n]*<<data/>>\nDir  1 +25 [^\n]*<<mirror/>>", "", "", ""},
    {"s", "Multithreaded size", "", 0, "<<vbox/>>", "", "", ""},
    {"s", "Warn if less than 50GB", "printf 12345 > bak/f", -1, "Total +\\| +5\\|", "",
     "if [ $(df -B1 --output=avail bak | tail -1) -ge 53687091200 ]; then [ $status = 0 ] && ! grep -q WARN out.txt; "
     "else [ $status = 1 ] && grep -q 'WARN: free space' out.txt; fi",
     ""},
    {"s", "(Kind of) size of", "", 0, " 1 +1.00 +B +[0-9]+ home/u1/\n +2 ", "", "", ""},
    {"dirsize", "Folders ending in docs", "$K a bak/1.zpaq data arch", 0, "<<arch/mail/>>", "",
     "grep -q '<<data/docs/>>' out.txt", ""},
    {"dirsize", "Exactly this folder", "$K a bak/1.zpaq data arch", 0, " 3 \\[[^\n]*<<data/docs/>>\n", "", "", ""},
    {"dir", "The current folder", "", 0, "<DIR> [^\n]*/data/\n[^@]* [0-9]+ File ", "", "", ""},
    {"dir", "Only the .txt files", "", 0, "/data/a.txt\n", "b.log", "", ""},
    {"dir", "Newest files last", "", 0, "data/a.txt\n[^@]*data/xmas.txt\n", "", "", ""},
    {"dir", "The 10 biggest files", "for i in $(seq 101 112); do head -c $i /dev/zero > data/s$i; done", 0,
     "data/s103\n[^@]*data/s112\n", "data/s102\n", "", ""},
    {"dir", "How big is /data", "", 0, "\n +8 File +25 byte\n +3 dir ", "", "", ""},
    {"dir", "With the SHA-256 of every file", "", 0, "SHA-256:[0-9A-F]{64} [^\n]*data/a.txt\n", "", "", ""},
    {"dir", "Find the duplicated files", "", 0, "data/a.txt\n={17} +5 [^\n]*data/sub/a2.txt\n", "", "", ""},
    {"dir", "Only the big duplicated files", "truncate -s 104857600 data/big1 data/big2", 0,
     "data/big1\n={17} +104.857.600 [^\n]*data/big2\n", "a2.txt", "", ""},
    {"dir", "100 biggest dup. files", "", 0, "data/a.txt\n={17} +5 [^\n]*data/sub/a2.txt\n", "", "", ""},
    {"find", "Everything in a folder", "", 0, "data/sub/wombi.txt\n[^@]*Files 8 for 25 bytes", "", "", ""},
    {"find", "Every log file", "", 0, "data/b.log\n[^@]*data/sub/c.log\n", "a.txt", "", ""},
    {"find", "With date and size", "", 0, "2020-02-01 00:00:00 +4 data/b.log\n", "a.txt", "", ""},
    {"find", "Names containing wombi", "", 0, "data/sub/wombi.txt\n", "a.txt", "", ""},
    {"find", "Huge files", "truncate -s 1073741824 data/huge.iso && truncate -s 1073741823 data/almost.iso", 0,
     "data/huge.iso\n", "almost.iso", "", ""},
    {"find", "Changed since Christmas 2022", "", 0, "data/xmas.txt\n", "eve.txt", "", ""},
    {"find", "Search every EXE file of 2017", "", 0, "x2017a.exe\n[^@]*x2017b.exe\n|x2017b.exe\n[^@]*x2017a.exe\n",
     "x2016|x2018|r.exe", "", ""},
    {"find", "5 newest files", "", 0, "data/xmas.txt\ndata/eve.txt\ndata/docs/d\ndata/sub/a2.txt\ndata/sub/wombi.txt\n",
     "c.log", "", ""},
    {"find", "find . \"*.cpp\"", "", 0, "src/f12.cpp\n[^@]*src/f3.cpp\n", "f2.cpp", "", ""},
    {"redu", "Default infos", "cp z/r.exe z/t.exe data/", 0,
     "\n00[0-9] [^\n]* data/r.exe\n2[0-9]{2} [^\n]* data/t.exe\n", "", "", ""},
    {"isopen", "Run a script if the inbox is closed", "", 0, "file is NOT open mail/Inbox\n", "", "test -e ran", ""},
    {"last", "Get the last partname", "touch foo_00000001.zpaq foo_00000002.zpaq foo_00000003.zpaq", 0,
     "^foo_00000003.zpaq\n$", "", "", ""},
    {"last2", "Compare md5 hashes", "printf 'abc123 remote\\nABC123: local\\n' > bak/compare.txt", 0, "", "", "", ""},
    {"utf", "Check UTF-filenames", "printf u > data/é.txt", 0, "UTF-8 files: +1\n", "", "test -e data/é.txt", ""},
    {"utf", "Sanitize UTF-filenames", "printf u > data/é.txt", 0, "", "", "! test -e data/é.txt && test -e data/__.txt",
     ""},
    {"b", "Benchmark all:", "", 0, "tamloomips single thread index", "strange", "", ""},
    {"b", "Benchmark all, 1 second each", "", 0, "tamloomips single thread index", "", "", ""},
    {"b", "Benchmark all on 1MB", "", 0, "Chunks of +1.00 MB", "", "", ""},
    {"b", "Benchmark only SHA-256", "", 0, "Benchmarks: SHA-256 \n", "", "", ""},
    {"b", "Benchmark for 10 second each", "", 0, "Benchmarks: SHA-256 BLAKE3 \n", "", "", ""},
    {"b", "Multithread index", "", 0, "", "strange", "", ""},
    {"b", "Cook the CPU for a minute", "", 0, "", "strange", "", ""},
    {"b", "Cook the CPU (8 cores)", "", 0, "Benchmarks: BLAKE3 \n", "", "", ""},
    {"autotest", "Hashing internal test 'ABCDE'", "", 0, "chunksize 5: ABCDE\n", "", "", ""},
    {"autotest", "Hashing internal test 'ABCDEFGHIJ'", "", 0, "chunksize 10: ABCDEFGHIJ\n", "", "", ""},
    {"autotest", "Hashing internal test  ", "", 0, "", "", "", ""},
    {"autotest", "Prepare a full test", "", 0, "", "", "test -s full/dotest.sh", ""},
};

// Every example of these commands, run as the help writes it, does what its line says.
TEST_P(HelpExamples, DoWhatTheirLinesSay) {
  // Counts the examples of all commands together, also those left to other shares, so that the
  // instances agree on every number.
  size_t index = 0;
  for (const char* word : {"sum", "hash", "versum", "c", "s", "dirsize", "dir", "find", "redu", "isopen", "last",
                           "last2", "utf", "b", "autotest"}) {
    const std::regex pattern("^(?:.{27,37}[ :]|)(" + std::string(word) + "(?: [^<>|]*|$))");
    for (const std::string& example : joined(lines(std::string("-he ") + word))) {
      std::smatch match;
      if (!std::regex_search(example, match, pattern)) continue;
      std::vector<const ExampleCase*> cases;
      for (const ExampleCase& candidate : kExampleCases) {
        // Collects all rows that fit instead of stopping at the first, so an ambiguous beginning
        // is noticed as well as a missing one.
        if (candidate.word == std::string(word) && example.starts_with(candidate.line)) cases.push_back(&candidate);
      }
      // Stands before the choice of share, so every instance checks that the examples it passes
      // have a row, even if another instance runs them.
      ASSERT_EQ(cases.size(), 1u) << "no single case for the example: " << example;
      // Share 2 runs examples 2, 8, 14 and so on.
      if (index++ % kShares != GetParam()) continue;
      const ExampleCase& test = *cases.front();
      const std::string command = in_short_time(word, with_local_paths(match.str(1)));
      // The answer goes in through a pipe. The program is last in that pipe, so $? is still its
      // own status.
      const std::string typed = *test.input != '\0' ? std::string("echo ") + test.input + " | " : "";
      // Braces run the tree script in the current shell, which keeps its TZ=UTC for the program;
      // the setup's parentheses keep its changes of folder or variables to itself. The line break
      // that ends kExampleTree is needed for the closing brace to be recognised. If the tree or
      // setup fails, the program is not started and the failure becomes the status.
      const Outcome outcome = shell("{" + std::string(kExampleTree) + "} && (" + (*test.setup ? test.setup : "true") +
                                    ") >/dev/null 2>&1 && " + typed + "$K " + command +
                                    " >out.txt 2>err.txt; status=$?; cat out.txt err.txt; exit $status");
      SCOPED_TRACE(example + "\nran: " + command + "\n" + outcome.screen + outcome.errors);
      if (test.status >= 0) {
        EXPECT_EQ(outcome.status, test.status);
      }
      EXPECT_THAT(outcome.screen, testing::ContainsRegex(test.shows));
      // An empty pattern is found in any text, so without this test each row with no hides would
      // fail.
      if (*test.hides != '\0') {
        EXPECT_THAT(outcome.screen, Not(testing::ContainsRegex(test.hides)));
      }
      if (*test.check != '\0') {
        // Runs in a second shell, which sees the files the example left behind but not its
        // variables; the status is therefore passed in as text.
        EXPECT_THAT(shell("status=" + std::to_string(outcome.status) + "; " + test.check), ExitsWith(0));
      }
    }
  }
}

}  // namespace

namespace {

// The examples of the commands that write, read and check archives, run as written by the shell in a copy of a small
// tree made for them, each path taken below the sandbox: /bak/1.zpaq is bak/1.zpaq.
class HelpExamplesAtWork : public Help {
 protected:
  // Builds the fixture once for the test. The archive bak/1.zpaq gets three versions: the first,
  // commented "first", has no b.txt, the second adds it, and the third adds g.txt. The expected
  // results below rest on this order, such as b.txt being absent after an extraction with -comment
  // first.
  HelpExamplesAtWork() {
    const Outcome made = shell(R"(mkdir -p fixture && cd fixture &&
      mkdir -p data/docs data/sub home/ada etc mnt/snap mnt/usb mnt/nas mnt/d1 mnt/d2 mnt/mirror usb/b d dev old tmp \
        copie copy d0 d1 d2 d3 vbox dest &&
      mkdir -p logs old && printf log >logs/1.log && printf exe >data/x.exe &&
      printf 0 >d0/z.txt && printf movie >d0/m.mp4 && for copy in d1 d2 d3 mnt/d1 mnt/d2; do cp -a d0/. $copy; done &&
      mkdir data/mail && printf alpha >data/a.txt && printf w >data/docs/wombi.txt && printf mail >data/mail/m.eml && printf sheet >data/t.xls && printf film >data/f.mp4 &&
      printf code >data/c.cpp && printf head >data/c.h && printf junk >data/x.tmp && printf inner >data/sub/s.txt &&
      printf home >home/ada/h.txt && printf fstab >etc/fstab && printf snap >mnt/snap/s.txt && printf d >d/d.txt &&
      printf disk >dev/sda && printf pw >pw.txt && printf notes >notes.txt && printf '#!/bin/sh\n' >ok.sh &&
      chmod +x ok.sh && cp ok.sh p.sh &&
      "$K" a bak/1.zpaq data -comment first >/dev/null && printf beta >data/b.txt &&
      "$K" a bak/1.zpaq data >/dev/null && printf gamma >data/g.txt &&
      "$K" a bak/1.zpaq data -checktxt >/dev/null &&
      "$K" a "bak/9_????.zpaq" data >/dev/null && "$K" a 1.zpaq d >/dev/null && cp bak/1.zpaq copie/ &&
      "$K" a plain.zpaq data >/dev/null && "$K" a x.zpaq data -key X >/dev/null &&
      "$K" a secret.zpaq data -key X >/dev/null && "$K" backup b.zpaq data -index tmp >/dev/null &&
      "$K" backup foo.zpaq data >/dev/null && mkdir nas && cp foo_* mnt/nas/ && cp foo_* nas/ &&
      cp secret.zpaq s.zpaq && cp -a data/. copy/ && cp d/d.txt copy/ &&
      cp -a data/. old/)");
    // A constructor can't use the fatal ASSERT form, so a failed build is reported here and the
    // test body still runs.
    EXPECT_THAT(made, ExitsWith(0));
  }

  // The example's command line with its absolute paths made relative.
  static std::string in_sandbox(const std::string& command) {
    // A slash is dropped only at the start or after a space, quote, <, > or =, and that character
    // is put back. Thus "a /bak/1.zpaq /data" becomes "a bak/1.zpaq data", while ~/mail/Inbox
    // keeps its slash.
    static const std::regex absolute("(^|[ \"<>=])/");
    return std::regex_replace(command, absolute, "$1");
  }
};

TEST_F(HelpExamplesAtWork, DoWhatTheirLinesSay) {
  // What a line says, where the status alone does not show it; and the status of the few that must not succeed here.
  const std::map<std::string, std::string> checks = {
      // Only the file's bytes, with no message in the redirect.
      {"x bak/1.zpaq data/a.txt -stdout >a.txt", "test \"$(cat a.txt)\" = alpha"},
      {"x bak/1.zpaq -to new/", "test -f new/data/g.txt"},
      {"x bak/1.zpaq -to new/ -until 3", "test -f new/data/g.txt"},
      {"x bak/1.zpaq -to new/ -comment first", "test -f new/data/a.txt && ! test -e new/data/b.txt"},
      {"x bak/1.zpaq data/a.txt -to new/b.txt", "test \"$(cat new/b.txt)\" = alpha"},
      {"x bak/1.zpaq -only \"*.xls\" -to new/", "test -f new/data/t.xls && ! test -e new/data/a.txt"},
      {"x bak/1.zpaq -not \"*.mp4\" -to new/", "test -f new/data/a.txt && ! test -e new/data/f.mp4"},
      {"x bak/1.zpaq -repack bak/last.zpaq", "test -s bak/last.zpaq"},
      {"a bak/1.zpaq data -copy mnt/usb", "test -s mnt/usb/1.zpaq"},
      {"a bak/1.zpaq data -checktxt", "test -s bak/1_md5.txt"},
      {"e bak/1.zpaq", "test -f data/g.txt"},
  };
  // Keys here and in checks are the text that in_sandbox() returns, character for character, with
  // quotes and spaces. A line found in neither map must simply end with 0; a key that equals no
  // line has no effect.
  const std::map<std::string, int> statuses = {
      // The archive of the fixture has no password, and one that it has is not what the line gives.
      {"a bak/1.zpaq data -key", 2},
      {"a bak/1.zpaq data -key <pw.txt", 2},
      {"x bak/1.zpaq -to new/ -key wombi", 2},
      {"backup bak/b.zpaq data -key wombi", 0},
      // The fixture has no version as early as that date.
      {"x bak/1.zpaq -to new/ -until 2024-06-05", 2},
      // The archive of the fixture was made without -filelist.
      {"x bak/1.zpaq -filelist", 1},
      // It follows the line that extracts into new/, which the fixture has not done.
      {"k bak/1.zpaq data -to new", 1},
      // The archive of the fixture has fewer versions than 100.
      {"crop 1.zpaq -to 2.zpaq -until 100 -kill", 2},
      // These ask for a word to be typed, and end without one.
      {"crop bak/1.zpaq -until 2 -kill -force", 1},
      {"sum data -kill -force -sha256", 1},
      {"sum photos -rename -xxh3", 1},
      // A program or a file that is not here.
      {"fzf bak/1.zpaq|fzf", 127},
      {"isopen ~/mail/Inbox -exec_ok ./backup.sh", 1},
      // The backup of the fixture has one part.
      {"testbackup foo.zpaq -range 10: -verify", 2},
  };
  int ran = 0;
  for (const std::string word :
       {"a",    "x",   "e",       "l", "i", "t",    "v",    "p",         "w",    "password", "backup", "testbackup",
        "dump", "fzf", "dirsize", "k", "m", "trim", "crop", "collision", "sum",  "hash",     "c",      "s",
        "r",    "cp",  "1on1",    "n", "z", "redu", "find", "dir",       "last", "isopen"}) {
    // Takes the rest of the line with its redirects and pipes, because the shell is to run the
    // example as printed. A bare word without arguments does not match.
    const std::regex pattern("^(?:.{27,37}[ :]|)(" + word + " .*)$");
    for (const std::string& example : joined(lines("-he " + word))) {
      std::smatch match;
      if (!std::regex_search(example, match, pattern)) continue;
      const std::string command = in_sandbox(match.str(1));
      const auto check = checks.find(command);
      const auto status = statuses.find(command);
      // The fresh copy keeps one example from seeing what another wrote or deleted. Input comes
      // from /dev/null, so a prompt meets the end of input instead of waiting; a redirect in the
      // example comes later and takes its place. The check follows &&, so a status of 0 means that
      // both the command and its check succeeded.
      const Outcome outcome = shell("rm -rf run && cp -a fixture run && cd run && \"$K\" </dev/null " + command +
                                    (check == checks.end() ? "" : " && " + check->second));
      ++ran;
      EXPECT_THAT(outcome, ExitsWith(status == statuses.end() ? 0 : status->second)) << example;
      EXPECT_THAT(outcome.screen + outcome.errors, Not(HasSubstr("Unknown option"))) << example;
    }
  }
  // A floor against an empty pass, should the pattern stop fitting the layout of the help.
  EXPECT_GT(ran, 100);
}

}  // namespace
