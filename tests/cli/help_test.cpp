#include <algorithm>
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
constexpr char kQuotesNote[] = "REMEMBER TO USE DOUBLE QUOTES!";

class Help : public Sandbox {
 protected:
  // The screen after the version line.
  std::string screen(const std::string& arguments) const {
    const Outcome outcome = run(arguments);
    EXPECT_THAT(outcome, ExitsWith(0)) << arguments;
    return outcome.screen.substr(outcome.screen.find('\n') + 1);
  }

  Lines lines(const std::string& arguments) const {
    std::istringstream text(screen(arguments));
    Lines result;
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }

  // As "h h" lists them: the commands, then the sections.
  Lines help_words() const {
    static const std::regex word("[a-z0-9]+");
    const Lines list = lines("h h");
    Lines words;
    for (auto line = std::find(list.begin(), list.end(), " ") + 1; line < list.end(); ++line) {
      std::smatch match;
      if (std::regex_search(*line, match, word)) words.push_back(match.str());
    }
    return words;
  }
};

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

TEST_F(Help, EveryListedWordHasAHelpOfItsOwn) {
  const Lines words = help_words();
  ASSERT_EQ(words.size(), 60u);
  const auto sections = words.end() - 4;
  EXPECT_TRUE(std::is_sorted(words.begin(), sections));

  std::set<std::string> texts;
  for (auto word = words.begin(); word != words.end(); ++word) {
    const std::string text = screen("h " + *word);
    EXPECT_THAT(text, Not(HasSubstr("Usage full:"))) << *word;
    EXPECT_EQ(text.find(kQuotesNote) != text.npos, word < sections) << *word;
    EXPECT_EQ(text.find('{') != text.npos, *word == "voodoo") << "a misspelt snippet in " << *word;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), words.size() - 1);  // update and upgrade share one
}

TEST_F(Help, AddOffersOnlyTheHashesThatAnArchiveCanStore) {
  EXPECT_THAT(screen("h a"), AllOf(HasSubstr("+ : -whirlpool    Slow but"), Not(HasSubstr("-wyhash"))));
  EXPECT_THAT(screen("h sum"), HasSubstr("Very fast and strong\n+ : -sha1b        Fair speed"));
  EXPECT_THAT(screen("h sum"), HasSubstr("some collisions known\n+ : -crc32c       'Castagnoli'"));
  EXPECT_THAT(lines("h dir"), Contains("+ : -crc32c -wyhash -nilsimsa -entropy -quick "));
}

TEST_F(Help, UntilIsShownWithTheCurrentTime) {
  EXPECT_THAT(screen("h normal"), testing::ContainsRegex("^  -until 2[0-9]{3}-[0-9-]{5} [0-9:]{8}   Set date"));
}

TEST_F(Help, SilentShowsNothing) { EXPECT_EQ(run("h -silent").screen, ""); }

// The command line of an example as shell words that stand for themselves; empty for a line that holds none.
std::string command_of(const std::string& example, const std::regex& pattern) {
  std::smatch match;
  if (!std::regex_search(example, match, pattern)) return {};
  std::istringstream arguments(std::regex_replace(match.str(1), std::regex("\""), ""));
  std::string command;
  for (std::string argument; arguments >> argument;) command += "'" + argument + "' ";
  return command;
}

// A line that ends in a backslash goes on in the next one, as in the shell.
Lines joined(const Lines& lines) {
  Lines result;
  bool goes_on = false;
  for (const std::string& line : lines) {
    goes_on ? result.back() += line : result.emplace_back(line);
    goes_on = result.back().ends_with(" \\");
    if (goes_on) result.back().pop_back();
  }
  return result;
}

// Hundreds of runs, slow under a sanitizer: the commands are dealt out to several tests, which run side by side.
constexpr size_t kShares = 6;
class HelpExamples : public Help, public testing::WithParamInterface<size_t> {};
INSTANTIATE_TEST_SUITE_P(Help, HelpExamples, testing::Range(size_t{0}, kShares));

TEST_P(HelpExamples, TheParserAcceptsThem) {
  // A placeholder, a prompt, an empty screen, and switches that are refused or unknown here.
  const std::regex exceptions("-key$|-key <|-silent|-sha256 -blake3|\"--[0-9]+d\"");
  const Lines words = help_words();
  ASSERT_GT(words.size(), 4u);
  for (size_t i = GetParam(); i < words.size() - 4; i += kShares) {
    const std::string& word = words[i];
    if (word == "zfs" || word == "upgrade") continue;
    const std::regex pattern("^(?:.{27,37}[ :]|)(" + word + "(?: [^<>|]*|$))");
    int found = 0;
    for (const std::string& example : joined(lines("-he " + word))) {
      const std::string command = command_of(example, pattern);
      if (command.empty()) continue;
      ++found;
      if (std::regex_search(example, exceptions)) continue;
      // No command takes these two together, so the run stops between the parser and the command.
      const Outcome outcome = run(command + "-chunk 1 -index x");
      EXPECT_THAT(outcome.screen, testing::ContainsRegex("-chunk works only|for -chunk|-chunk incompatible"))
          << example;
      EXPECT_THAT(outcome.screen + outcome.errors, Not(HasSubstr("Unknown option"))) << example;
    }
    EXPECT_GT(found, 0) << word;
  }
}

}  // namespace
