/*
 * Checks how a short level such as "1" or "3,40,1" expands into a full method string. The
 * expansion depends on the level, on the type arguments and on the block itself, through its size
 * and, at level 5, its contents.
 */
#include "engine/method_levels.h"

#include <gmock/gmock.h>

#include "engine/sample_data.h"

namespace engine {
namespace {

TEST(MethodLevels, ExpandByTheBlocksType) {
  const std::string tail = "c256ci1,1,1,1,1,1,2ac0,2,0,255i1c0,3,0,0,255i1c0,4,0,0,0,255i1mm16ts19t0";
  // The block is empty here, so only the arguments decide. Dots work as commas do, and surplus
  // arguments are ignored, as in "1,240,0,7,7,7".
  const std::pair<const char*, std::string> cases[] = {
      {"04,200,3", "00,0"},
      {"14,9,3", "x0,0"},
      {"14,10,2", "x0,5,4,0,1,15"},
      {"1.20.0", "x0,1,4,0,2,16"},
      {"1,32", "x0,1,4,0,2,20"},
      {"1", "x0,1,5,0,3,20"},
      {"1,240,0,7,7,7", "x0,1,6,0,3,20"},
      {"2,8,0", "x0,1,4,0,3,20"},
      {"26", "x0,1,4,0,7,21,1"},
      {"3,40,1", "x0,3ci1"},
      {"3,40,0", "x0,2,12,0,7,21,1c0,0,511i2"},
      {"3,160,2", "x0,7ci1"},
      {"4,6,0", "x0,2,5,0,7,211c0,0,511"},
      {"4,12,3", "x0,4ci1,1,1,1,2awm"},
      {"4,225,0", "x0,3ci1"},
      {"5", "x0,0w1i1" + tail},
      {"9,0,3", "x0,4w2c0,1010,255i1" + tail},
  };
  for (const auto& [level, expected] : cases) EXPECT_EQ(expand_method_level(level, {}), expected) << level;
}

TEST(MethodLevels, SizeTheirTablesByTheBlock) {
  std::string block((1 << 20) - 4096, 0);
  EXPECT_EQ(expand_method_level("1", as_block(block)), "x0,1,5,0,3,20");
  // One byte past 1,044,480 raises both the first number and the last table size by one, from 20
  // to 21 at level 1.
  block += 'x';
  EXPECT_EQ(expand_method_level("1", as_block(block)), "x1,1,5,0,3,21");
  EXPECT_EQ(expand_method_level("2", as_block(block)), "x1,1,4,0,7,22,1");
}

TEST(MethodLevels, Level5ModelsUpToTwoRecordLengths) {
  std::string block;
  // The first 7000 bytes repeat every 7 and the next 6000 every 300. The lengths appear in the
  // method with 999 added, as 1006 and 1299.
  for (int i = 0; i < 7000; ++i) block += static_cast<char>(i % 7);
  for (int i = 0; i < 6000; ++i) block += static_cast<char>(i % 300 < 100 ? 10 + i % 300 : 9);
  EXPECT_THAT(expand_method_level("5", as_block(block)),
              testing::HasSubstr("2ac0,0,1299,255i1c0,0,1006,255i1c0,7i1c0,2,"));
}

}  // namespace
}  // namespace engine
