/*
 * Tests the in-memory stream and the array at their limits, where a refused request must leave the
 * contents intact or empty.
 */
#include "engine/streams.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "engine/array.h"

namespace engine {
namespace {

TEST(StringBuffer, KeepsItsBytesAcrossGrowthAndRefusesToPassItsLimit) {
  StringBuffer buffer;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    buffer.put(i);
    expected.push_back(static_cast<char>(i));
  }
  buffer.set_limit(1001);
  // 1000 bytes and 2 more exceed the limit of 1001, and not even the first of them is kept.
  EXPECT_THROW(buffer.write("ab"), std::runtime_error);
  EXPECT_EQ(buffer.view(), expected);

  StringBuffer copy;
  EXPECT_EQ(buffer.read(nullptr, 400), 400u);
  EXPECT_EQ(stream_copy(buffer, copy, 5000), 600);
  EXPECT_EQ(copy.view(), expected.substr(400));
  EXPECT_EQ(buffer.get(), -1);
}

TEST(Array, ImpossibleSizesAreErrors) {
  Array<uint32_t> array(1, 4);
  EXPECT_THROW(array.resize(1, 64), std::runtime_error);
  // 2^62 elements of 4 bytes take 2^64 bytes, which wraps to 0 in 64 bits.
  EXPECT_THROW(array.resize(1, 62), std::runtime_error);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_THROW(throw_engine_error("Out of memory"), std::bad_alloc);
  EXPECT_EQ(last_error_text(), "Out of memory");
}

}  // namespace
}  // namespace engine
