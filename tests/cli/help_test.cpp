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

namespace {

// The examples of the commands that write, read and check archives, run as written by the shell in a copy of a small
// tree made for them, each path taken below the sandbox: /bak/1.zpaq is bak/1.zpaq.
class HelpExamplesAtWork : public Help {
 protected:
  HelpExamplesAtWork() {
    const Outcome made = shell(R"(mkdir -p fixture && cd fixture &&
      mkdir -p data/docs data/sub home/ada etc mnt/snap mnt/usb mnt/nas mnt/d1 mnt/d2 mnt/mirror usb/b d dev old tmp \
        copie copy d0 d1 d2 d3 vbox dest &&
      mkdir -p logs old && printf log >logs/1.log && printf exe >data/x.exe &&
      printf 0 >d0/z.txt && printf movie >d0/m.mp4 && for copy in d1 d2 d3 mnt/d1 mnt/d2; do cp -a d0/. $copy; done &&
      printf alpha >data/a.txt && printf w >data/docs/wombi.txt && printf mail >data/docs/m.eml && printf sheet >data/t.xls && printf film >data/f.mp4 &&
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
    EXPECT_THAT(made, ExitsWith(0));
  }

  // The example's command line with its absolute paths made relative.
  static std::string in_sandbox(const std::string& command) {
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
    const std::regex pattern("^(?:.{27,37}[ :]|)(" + word + " .*)$");
    for (const std::string& example : joined(lines("-he " + word))) {
      std::smatch match;
      if (!std::regex_search(example, match, pattern)) continue;
      const std::string command = in_sandbox(match.str(1));
      const auto check = checks.find(command);
      const auto status = statuses.find(command);
      const Outcome outcome = shell("rm -rf run && cp -a fixture run && cd run && \"$K\" </dev/null " + command +
                                    (check == checks.end() ? "" : " && " + check->second));
      ++ran;
      EXPECT_THAT(outcome, ExitsWith(status == statuses.end() ? 0 : status->second)) << example;
      EXPECT_THAT(outcome.screen + outcome.errors, Not(HasSubstr("Unknown option"))) << example;
    }
  }
  EXPECT_GT(ran, 100);
}

}  // namespace
