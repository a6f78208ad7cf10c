/*
 * Checks the CRC-32 and CRC-32C updates against a bitwise reference on each code path, then uses
 * the CRC-32 update itself as the yardstick for joining two CRCs and for runs of zeros.
 */
#include "hash/crc32.h"

#include "support/sandbox.h"

namespace {

// Takes and returns finished CRCs: the inversion on entry undoes the one on exit, so calls can be
// chained, and empty input gives back previous unchanged.
uint32_t crc_bit_by_bit(uint32_t polynomial, std::string_view bytes, uint32_t previous) {
  uint32_t crc = ~previous;
  for (const unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? polynomial : 0);
  }
  return ~crc;
}

uint32_t crc_of(std::string_view bytes) { return crc32_update(bytes.data(), bytes.size()); }

TEST(Crc32, BothCodePathsFollowTheDefinitionAtEveryLengthAndAlignment) {
  const std::string data = random_content(700);
  for (size_t size = 0; size < 600; ++size) {
    // The start moves through 0 to 16 to vary the alignment. Start plus size stays below 700, so
    // substr never shortens the piece.
    const std::string_view piece = std::string_view(data).substr(size % 17, size);
    const auto previous = static_cast<uint32_t>(size * 0x9E3779B9);
    for (const auto path : {engine::CodePath::kFastest, engine::CodePath::kPortable}) {
      ASSERT_EQ(crc32_update(piece.data(), size, previous, path), crc_bit_by_bit(0xEDB88320, piece, previous)) << size;
      ASSERT_EQ(crc32c_update(previous, piece.data(), size, path), crc_bit_by_bit(0x82F63B78, piece, previous)) << size;
    }
  }
}

TEST(Crc32, CombinesPiecesCutAnywhere) {
  const std::string data = random_content(300);
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    // The third argument is the length of the second piece. The first and last cuts leave one
    // piece empty.
    ASSERT_EQ(crc32_combine(crc_of(data.substr(0, cut)), crc_of(data.substr(cut)), data.size() - cut), crc_of(data));
  }
}

TEST(Crc32, OfZeroRuns) {
  for (const size_t size : {0, 1, 5, 4096, 1000003}) EXPECT_EQ(crc32_of_zeros(size), crc_of(std::string(size, '\0')));
  // The polynomial is primitive, so 2^32 - 1 zero bytes change nothing: this tests lengths that no buffer could have.
  constexpr uint64_t kPeriod = 0xFFFFFFFF;
  EXPECT_EQ(crc32_of_zeros(kPeriod * 1000003 + 5), crc32_of_zeros(5));
}

}  // namespace
