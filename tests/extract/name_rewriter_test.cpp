/*
 * Checks the names that a rewriter gives to stored files while certain option switches are on.
 * Each case turns its switches on for one pass of the loop, builds a fresh rewriter and feeds it
 * the names in order.
 */
#include "extract/name_rewriter.h"

#include <gtest/gtest.h>

#include <deque>

#include "foundation/scoped_override.h"
#include "options/options.h"

namespace {

TEST(NameRewriter, RewritesInOrder) {
  // Of these 82 letters, 78 are expected to remain at a file length of 100, whereas a length of 5
  // leaves folder/x as it is.
  const std::string long_folder = "a/" + std::string(82, 'f') + "/";
  const struct {
    std::vector<bool*> switches;
    int32_t filelength;
    std::vector<std::pair<std::string, std::string>> names;
  } cases[] = {
      {{&g_paranoid}, 0, {{"a/", "00000001_"}, {"a/b.txt", "00000002_"}}},
      {{&g_flat},
       0,
       {{"docs/file.txt", "00000001_00013_ZmlsZQ==.txt"},
        {"ab.backup", "00000002_00009_YWI=.bac"},
        {"abc.con", "00000003_00007_YWJj._"}}},
      {{&g_utf},
       0,
       {{"é/R&D (é).é", "__/R_and_D (__).é"}, {"A.TXT", "A.TXT"}, {"a.txt", "a.txt"}, {"é", "__"}, {"è", "___0"}}},
      {{&g_utf, &g_fixeml}, 0, {{"Fwd Fwd Fwd Offer - .eml", "Fwd Offer.eml"}, {"Fwd Fwd x.EML", "Fwd Fwd x.EML"}}},
      {{&g_fix255},
       0,
       {{"A.TXT", "A.TXT"},
        {"a.txt", "a_0.txt"},
        {"D/", "D/"},
        {"d/", "d/"},
        {std::string(300, 'n') + ".c", std::string(222, 'n') + ".c"}}},
      {{&g_fix255}, 100, {{long_folder + "x", "a/" + std::string(78, 'f') + "/x"}}},
      {{&g_fix255}, 5, {{"folder/x", "folder/x"}}},
  };
  for (const auto& [switches, filelength, names] : cases) {
    // A deque builds its elements in place and does not move them as it grows, so an override need
    // be neither copyable nor movable.
    std::deque<ScopedOverride<bool>> overrides;
    for (bool* flag : switches) overrides.emplace_back(*flag, true);
    // One rewriter serves the whole case because a result depends on the names before it: è
    // becomes ___0 since é has already taken __.
    extract::NameRewriter rewriter(filelength);
    for (const auto& [stored, expected] : names) EXPECT_EQ(rewriter.make_extract_name(stored, {}), expected);
  }
}

}  // namespace
