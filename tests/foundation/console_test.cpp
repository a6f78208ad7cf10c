/*
 * Compares names with the form in which they are shown on a terminal, one table row per rule.
 */
#include "foundation/console.h"

#include <gmock/gmock.h>

namespace {

TEST(VisibleName, EscapesWhatWouldBreakTheLineOrSteerTheTerminal) {
  // A backslash is doubled only in a name that needs some other escape, so back\slash stays as it
  // is until a newline follows. Of the bytes outside valid UTF-8, \xe9 and \xe6 pass, while \x9b
  // and \x97 are escaped. The split literals keep a hex escape from taking in the digit 2 behind
  // it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain.txt", "plain.txt"},
      {"back\\slash", "back\\slash"},
      {"ütf/日本/😀", "ütf/日本/😀"},
      {"latin1 \xe9t\xe9", "latin1 \xe9t\xe9"},
      {"a\nb", "a\\nb"},
      {"tab\tcr\r", "tab\\tcr\\r"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      {"back\\slash\n", "back\\\\slash\\n"},
      {"csi \xc2\x9b"
       "2J",
       "csi \\xc2\\x9b2J"},
      {"lone \x9b"
       "2J",
       "lone \\x9b2J"},
      {"nbsp \xc2\xa0", "nbsp \xc2\xa0"},
      {"cut \xe6\x97", "cut \xe6\\x97"},
      {"cut \xe6\x97\n", "cut \xe6\\x97\\n"},
      {std::string_view("nul\0", 4), "nul\\x00"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(visible_name(name), shown) << name;
}

}  // namespace
