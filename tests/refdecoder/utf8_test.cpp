#include "refdecoder/utf8.h"

#include <gtest/gtest.h>

#include "helpers.h"

namespace refdecoder {
namespace {

TEST(RefUtf8, AcceptsOnlyShortestForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"61 c3bf e0a080 eda080 f0908080 f4bfbfbf", ""},
      {"c080", "invalid UTF-8 first byte"},
      {"80", "invalid UTF-8 first byte"},
      {"f5808080", "invalid UTF-8 first byte"},
      {"61 c3", "invalid UTF-8 extra byte"},
      {"f09080c0", "invalid UTF-8 extra byte"},
      {"e09fbf", "UTF-8 3 byte long code"},
      {"f08fbfbf", "UTF-8 4 byte long code"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(failure_of([&] { ref_check_utf8(from_hex(row.first)); }), row.second) << row.first;
  }
}

}  // namespace
}  // namespace refdecoder
