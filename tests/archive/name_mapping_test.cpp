/*
 * Checks how names are mapped for storing and for output. One table of cases sends the same name,
 * mapping and flag through both functions, and a helper turns an output name's target length into
 * a visible '|', so that path and boundary are compared as one string. Two shorter tests cover
 * sources without a partner and table records whose new names collide.
 */
#include "archive/name_mapping.h"

#include <gtest/gtest.h>

#include "foundation/scoped_override.h"
#include "options/options.h"

namespace {

struct Case {
  // The cases fill this by position: sources, their targets, then a leading text and its
  // replacement. "/home/" with "/mnt/" turns "/home/a/home/b" into "/mnt/a/home/b", so the second
  // "/home/" stays.
  NameMapping mapping;
  const char* name;
  const char* stored;
  const char* output;  // a '|' ends the part that the user typed
  bool nopath = false;
};

std::string marked(const OutputName& name) {
  // A name mapped in place gets no mark, while a target length of 0 gives a leading one, as in
  // "|img".
  return name.target_length == OutputName::kInPlace ? name.path
                                                    : std::string(name.path).insert(name.target_length, "|");
}

TEST(NameMapping, MapsForStoringAndForOutput) {
  // Sources match whole path components: "/data" must not claim "/data2/f", which belongs to the
  // second pair.
  const Case cases[] = {
      {{}, "/a/./b/../../c", "/a/_/b/__/__/c", "/a/_/b/__/__/c"},
      {{}, "../a/...//..", "../a/...//..", "../a/...//__"},
      {{{}, {}, "/home/", "/mnt/"}, "/home/a/home/b", "/mnt/a/home/b", "/mnt/a/home/b"},
      {{{}, {}, "", "/restore"}, "/home/a", "/restore/home/a", "/restore/home/a"},
      {{{}, {"../../out/"}}, "/etc/x", "../__/out/etc/x", "../../out/|etc/x"},
      {{{}, {"o"}}, "../x/..", "o/__/x/..", "o/|__/x/__"},
      {{{}, {"o"}}, "..", "o/..", "o/|__"},
      {{{"/data", "/data2"}, {"/r1", "/r2"}}, "/data2/f", "/r2/f", "/r2/|f"},
      {{{"/data", "/data2"}, {"/r1"}}, "/data2/f", "/data2/f", "/data2/f"},
      {{{"d"}, {"o"}}, "d/", "o/", "o/|"},
      {{{"d/"}, {"o/"}}, "d/..", "o/..", "o/|__"},
      {{{"d/f"}, {"g"}}, "d/f", "g", "g|"},
      {{{"d/f"}, {"o/"}}, "d/f", "o/", "o/|f"},
      {{{"*.txt", "*.doc"}, {"t/", "d/"}}, "/a/b.doc", "/a/b.doc", "d/|a/b.doc"},
      {{{"/p/2024/"}}, "/p/2024/img", "img", "|img", true},
      {{{"photos"}}, "photos/a.jpg", "photos/a.jpg", "photos/a.jpg", true},
      {{{"/a/x", "/a/y"}}, "/a/x/a/f", "x/a/f", "|x/a/f", true},
      {{{"d/*"}}, "d/../x", "../x", "|__/x", true},
      {{{"d/*"}}, "d//etc/x", "/etc/x", "|etc/x", true},
      {{{"d/f"}, {"o/"}}, "d/f", "f", "o/|f", true},
  };
  for (const Case& test : cases) {
    const ScopedOverride nopath(g_nopath, test.nopath);
    EXPECT_EQ(map_stored_name(test.mapping, test.name), test.stored);
    EXPECT_EQ(marked(map_output_name(test.mapping, test.name)), test.output);
  }
}

TEST(NameMapping, UnpairedAndRewrittenNamesStayUnderTheTarget) {
  // "/b" has no target of its own, so its whole path goes under "o/" without the leading slash.
  const NameMapping mapping{{"/a", "/b"}, {"o/"}};
  EXPECT_EQ(marked(map_output_name(mapping, "/b/f", Unpaired::kUnderFirstTarget)), "o/|b/f");
  EXPECT_EQ(marked(map_output_name(mapping, "/a/f", Unpaired::kInPlace, "00000001_")), "o/|00000001_");
}

TEST(NameMapping, TheLaterOfTwoRecordsThatMeetStays) {
  DTMap table{{"/x/a", {.size = 1}}, {"/y/a", {.size = 2}}};
  // Both records become "/t/a", and the one from "/y/a" must replace the one from "/x/a".
  map_table_names({{"/x", "/y"}, {"/t", "/t"}}, table);
  ASSERT_EQ(table.size(), 1);
  EXPECT_EQ(table.at("/t/a").size, 2);
}

}  // namespace
