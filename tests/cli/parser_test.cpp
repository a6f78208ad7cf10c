/*
 * Splits command lines into words and runs Parser over them inside the test process. The meaning
 * of a line arrives in two places: in the Archiver that parse returns, and in globals such as
 * command_letter, g_kill and g_key. The fixture puts its globals back when a test ends, but
 * between two lines of one test they are not reset, apart from command_letter, which parse clears.
 */
#include "cli/parser.h"

#include <string>
#include <vector>

#include "cli/archiver.h"
#include "cli/version_options.h"
#include "engine/sha256.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "support/sandbox.h"

namespace {

using testing::ElementsAre;

// Parses in this process, and puts back the globals that these lines touch.
class Parsing : public Sandbox {
 protected:
  // walk picks the way of reading the words. The line is split at blanks, so a date with a time
  // behind a blank reaches the parser as two words.
  static Archiver parse(const std::string& line, void (Parser::*walk)() = &Parser::parse) {
    command_letter = 0;
    Archiver archiver;
    const SwitchRegistry switches(archiver);
    Parser parser(archiver, switches, split_string(line, ' '));
    (parser.*walk)();
    return archiver;
  }

 private:
  ScopedOverride<bool> silent_{g_silent, true}, kill_{g_kill, false}, verbose_{g_verbose, false},
      space_{g_space, false};
  ScopedOverride<char> letter_{command_letter, 0};
  ScopedOverride<std::string> until_{g_until, ""};
  ScopedOverride<std::optional<PasswordKey>> key_{g_key, std::nullopt};
};

TEST_F(Parsing, CompletesTheArchiveName) {
  EXPECT_EQ(parse("l arc").archive, "arc.zpaq");
  EXPECT_EQ(parse("l old.dir/arc").archive, "old.dir/arc.zpaq");
  EXPECT_EQ(parse("l arc.old").archive, "arc.old");
  EXPECT_EQ(parse("backup arc d").archive, "./arc.zpaq");
  EXPECT_EQ(parse("x *.zpaq").archive_pattern, "*.zpaq");
  EXPECT_EQ(parse("l *.zpaq").archive_pattern, "");
}

TEST_F(Parsing, CollectsTheFileArguments) {
  write_file("photos/one", "1");
  // With no file argument, the folder here that has the archive's name is taken.
  EXPECT_THAT(parse("a elsewhere/photos").files, ElementsAre("./photos"));
  EXPECT_THAT(parse("-m1 a photos x l -not y").files, ElementsAre("x", "l"));
  EXPECT_THAT(parse("c one\" two").files, ElementsAre("one", "two"));
  EXPECT_THAT(parse("x arc -to").to_list, ElementsAre(""));
}

TEST_F(Parsing, AsRobocopyOnlyTheLeadingWordsAreFolders) {
  // keep is the value of -not and 4 that of -threads, so neither becomes a folder.
  const Archiver archiver = parse("src dst -not keep -threads 4", &Parser::parse_as_robocopy);
  EXPECT_EQ(command_letter, 'r');
  EXPECT_TRUE(g_kill);
  EXPECT_THAT(archiver.files, ElementsAre("src", "dst"));
  EXPECT_THAT(archiver.not_list, ElementsAre("keep"));
  EXPECT_THAT(parse("-verify", &Parser::parse_as_robocopy).files, ElementsAre());
  EXPECT_THROW(parse("src dst -verify r other", &Parser::parse_as_robocopy), RunStopped);
}

TEST_F(Parsing, UntilReadsVersionsAndDates) {
  // A date that stops early is filled up to its last second: 2024060510 becomes 20240605105959. A
  // short number, even with zeros in front, is a version and leaves version_date at 0.
  const struct {
    const char* value;
    int64_t until;
    bool dates_the_version;
  } cases[] = {
      {"0", 0, false},
      {"5", 5, false},
      {"-2", -2, false},
      {"00012", 12, false},
      {"2024-06-05", 20240605235959, true},
      {"2024060510", 20240605105959, true},
      {"2024-06-05 10:30", 20240605103059, true},
      {"2024-6-5 9:3:0", 20240605090300, true},
      {"2024-06-05T10:30:00", 20240605103000, true},
      {"2024-06-05_10:30", 20240605103059, true},
  };
  for (const auto& [value, until, dates_the_version] : cases) {
    const Archiver archiver = parse(std::string("l arc -until ") + value);
    EXPECT_EQ(archiver.until, until) << value;
    EXPECT_EQ(archiver.version_date, dates_the_version ? until : 0) << value;
  }
}

TEST_F(Parsing, RangeCanCountFromTheEnd) {
  const ScopedOverride last(g_rangelast, 0);
  parse_range("::5");
  EXPECT_EQ(g_rangelast, 5);
  EXPECT_EQ(g_rangefrom, 0);
}

TEST_F(Parsing, AKeyIsTheDigestOfItsPassword) {
  // The second -key has no value, as a switch follows it, and leaves the first key in place; new
  // is the password of the repacked copy.
  const Archiver archiver = parse("x arc -key old -key -repack copy new");
  EXPECT_EQ(g_key, engine::SHA256::of("old"));
  EXPECT_EQ(archiver.repack, "copy.zpaq");
  EXPECT_EQ(archiver.key2, engine::SHA256::of("new"));
}

}  // namespace
