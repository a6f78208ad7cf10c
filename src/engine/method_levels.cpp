#include "engine/method_levels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "engine/config_text.h"
#include "engine/method.h"

namespace engine {
namespace {

// Four times the redundancy, plus the flags.
int64_t read_block_type(std::string_view numbers_text) {
  constexpr int64_t kUndescribed = 512;
  std::vector<int> numbers = take_numbers(numbers_text, 3);
  if (numbers.size() == 1) return kUndescribed;
  numbers.resize(3);
  return int64_t{4} * numbers[1] + numbers[2];
}

// How often a byte is followed by the next of the same value at each distance.
using GapCounts = std::array<int64_t, 4096>;

GapCounts count_gaps(std::span<const uint8_t> block) {
  GapCounts gaps{};
  std::array<size_t, 256> last_seen{};
  for (size_t i = 0; i < block.size(); ++i) {
    const size_t gap = i - last_seen[block[i]];
    if (gap < gaps.size()) ++gaps[gap];
    last_seen[block[i]] = i;
  }
  return gaps;
}

// The gap that takes the largest share of the bytes that no shorter gap explains, if that is above a tenth; else 0.
size_t find_period(const GapCounts& gaps, int64_t unexplained) {
  constexpr size_t kShortestPeriod = 5;
  size_t period = 0;
  double best_share = 0.1;
  for (size_t gap = kShortestPeriod; gap < gaps.size() && unexplained > 0; ++gap) {
    const double share = static_cast<double>(gaps[gap]) / static_cast<double>(unexplained + 256);
    if (share > best_share) {
      best_share = share;
      period = gap;
    }
    unexplained -= gaps[gap];
  }
  return period;
}

// Components for up to two record lengths found in the block.
std::string periodic_models(std::span<const uint8_t> block) {
  GapCounts gaps = count_gaps(block);
  int64_t unexplained = std::ssize(block) - gaps[1] - gaps[2] - gaps[3];
  ConfigText models;
  for (int round = 0; round < 2; ++round) {
    const size_t period = find_period(gaps, unexplained);
    if (period == 0) break;
    models << "c0,0," << 999 + period << ",255i1";
    if (period < 256) models << "c0," << period << "i1";
    unexplained -= gaps[period];
    gaps[period] = 0;
  }
  return models.str();
}

// What each level makes of one block. The less redundant the block, the less effort it is worth.
class LevelTable {
 public:
  LevelTable(int64_t type, std::span<const uint8_t> block)
      : type_(type), block_(block), exponent_(block_exponent_for(block.size())) {}

  std::string level0() const { return "0" + std::to_string(exponent_) + ",0"; }

  std::string level1() const {
    if (type_ < 40) return unmodelled();
    if (type_ < 80) return start(Transform::kLz77Bits) + ",4,0,1,15";
    if (type_ < 128) return start(Transform::kLz77Bits) + ",4,0,2,16";
    if (type_ < 256) return hashed_lz77(",4,0,2,");
    return hashed_lz77(type_ < 960 ? ",5,0,3," : ",6,0,3,");
  }

  std::string level2() const {
    if (type_ < 32) return unmodelled();
    if (type_ < 64) return hashed_lz77(",4,0,3,");
    return start(Transform::kLz77Bits) + ",4,0,7," + suffix_array_bits() + ",1";
  }

  std::string level3() const {
    if (type_ < 20) return unmodelled();
    if (type_ < 48) return hashed_lz77(",4,0,3,");
    if (type_ >= 640 || is_text()) return bwt();
    return start(Transform::kLz77Bytes) + ",12,0,7," + suffix_array_bits() + ",1c0,0,511i2";
  }

  std::string level4() const {
    if (type_ < 12) return unmodelled();
    if (type_ < 24) return hashed_lz77(",4,0,3,");
    // The 1 joins $6, which still selects the suffix array, so there is no lookahead.
    if (type_ < 48) return start(Transform::kLz77Bytes) + ",5,0,7," + suffix_array_bits() + "1c0,0,511";
    if (type_ < 900) return start(Transform::kNone) + "ci1,1,1,1,2a" + (is_text() ? "wm" : "m");
    return bwt();
  }

  std::string level5() const {
    return start(Transform::kNone) + (is_text() ? "w2c0,1010,255i1" : "w1i1") + "c256ci1,1,1,1,1,1,2a" +
           periodic_models(block_) + "c0,2,0,255i1c0,3,0,0,255i1c0,4,0,0,0,255i1mm16ts19t0";
  }

 private:
  bool is_text() const { return (type_ & 1) != 0; }
  bool is_x86() const { return (type_ & 2) != 0; }

  // The type character, $1 and $2.
  std::string start(Transform transform) const {
    return "x" + std::to_string(exponent_) + "," + std::to_string(static_cast<int>(transform) + (is_x86() ? 4 : 0));
  }
  std::string unmodelled() const { return "x" + std::to_string(exponent_) + ",0"; }
  std::string bwt() const { return start(Transform::kBwt) + "ci1"; }
  // `search` is $3 to $5 between commas.
  std::string hashed_lz77(const char* search) const {
    return start(Transform::kLz77Bits) + search + std::to_string(exponent_ + (exponent_ <= 6 ? 20 : 19));
  }
  std::string suffix_array_bits() const { return std::to_string(exponent_ + 21); }

  int64_t type_;
  std::span<const uint8_t> block_;
  int exponent_;
};

}  // namespace

int block_exponent_for(uint64_t size) { return std::max(0, static_cast<int>(std::bit_width(size + 4095)) - 20); }

bool is_method_level(std::string_view method) { return !method.empty() && method[0] >= '0' && method[0] <= '9'; }

std::string expand_method_level(std::string_view level, std::span<const uint8_t> block) {
  const LevelTable table(read_block_type(level.substr(1)), block);
  switch (level[0]) {
    case '0':
      return table.level0();
    case '1':
      return table.level1();
    case '2':
      return table.level2();
    case '3':
      return table.level3();
    case '4':
      return table.level4();
    default:
      return table.level5();
  }
}

}  // namespace engine
