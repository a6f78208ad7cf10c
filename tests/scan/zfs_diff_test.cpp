#include "scan/zfs_diff.h"

#include "support/sandbox.h"

namespace {

using testing::ElementsAre;

TEST(ZfsEscapes, DecodeInOnePass) {
  const std::pair<const char*, const char*> cases[] = {
      {R"(a\040b)", "a b"},  {R"(a\0040b)", "a b"},      {R"(\00401)", " 1"},    {R"(\0303\0251)", "\xC3\xA9"},
      {R"(\3031)", "\3031"}, {R"(\0134040)", R"(\040)"}, {R"(a\b\)", R"(a\b\)"}, {R"(\0408)", " 8"},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(decode_octal_escapes(text), decoded) << text;
}

using ZfsDiff = Sandbox;

TEST_F(ZfsDiff, SortsChangesIntoAdditionsAndDeletions) {
  write_file("diff",
             "M\t/\t/t/folder\n"
             "M\tF\t/t/modified\n"
             "M\tF\t/t/linked\t(+1)\n"
             "+\tF\t/t/new\\0040file\n"
             "+\t/\t/t/new\\0040folder\n"
             "+\t@\t/t/symlink\n"
             "-\t/\t/t/gone\n"
             "R\t/\t/t/a\\0040->\\0040b -> /t/c\n"
             "M\n");
  const ZfsChanges changes = parse_zfs_diff("diff");
  EXPECT_THAT(changes.to_add,
              ElementsAre("/t/folder/", "/t/modified", "/t/linked", "/t/new file", "/t/new folder/", "/t/c"));
  EXPECT_THAT(changes.to_delete, ElementsAre("/t/gone", "/t/a -> b"));
}

}  // namespace
