/*
 * Turns the -method and -fragment options into the sizes that cut files into fragments and
 * fragments into blocks. The members are initialised in their declared order, each from the one
 * before, so that order must be kept.
 */
#include "archive/block_limits.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/compress_block.h"
#include "engine/error.h"
#include "foundation/text.h"

namespace {

constexpr long kMaxBlockExponent = 11;
constexpr uint32_t kBlockReserve = 4096;
constexpr uint32_t kOneFragmentTrailer = 12;
constexpr uint32_t kCutBits = 22;

std::string with_block_size(std::string method) {
  if (method.empty()) method = "1";
  // "3" becomes "36", while "1" becomes "14" and "x" becomes "x4".
  if (method.size() == 1) method += method >= "2" && method <= "9" ? '6' : '4';
  if (!is_digit(method[0]) && method[0] != 'x' && method[0] != 's')
    engine::throw_engine_error("-method must begin with 0..5, x, s");
  return method;
}

uint32_t block_size_of(const std::string& method) {
  // Parsing starts behind the first character and stops at the first non-digit: "14" gives 4,
  // hence 16 MiB.
  const long exponent = std::strtol(method.c_str() + 1, nullptr, 10);
  if (exponent < 0 || exponent > kMaxBlockExponent) engine::throw_engine_error("blocksize must be 0..11");
  return uint32_t{1} << (20 + exponent);
}

uint32_t scaled(uint64_t size, uint32_t exponent, uint32_t bound) {
  // Capping the shift at 32 keeps the 64-bit product from overflowing before the bound applies.
  return static_cast<uint32_t>(std::min<uint64_t>(size << std::min(exponent, 32u), bound));
}

}  // namespace

BlockLimits::BlockLimits(std::string typed_method, uint32_t fragment_option)
    : method(with_block_size(std::move(typed_method))),
      blocksize(block_size_of(method)),
      block_limit(blocksize - kBlockReserve) {
  // Options from 2^31 up turn negative and count as 0. An option of 6 gives fragments of 4096 to
  // 520192 bytes and a threshold of 65536.
  const uint32_t exponent = std::max(static_cast<int32_t>(fragment_option), 0);
  max_fragment = scaled(8128, exponent, block_limit - kOneFragmentTrailer);
  min_fragment = scaled(64, exponent, max_fragment);
  cut_threshold = exponent <= kCutBits ? uint32_t{1} << (kCutBits - exponent) : 0;
  if (!is_digit(method[0])) engine::check_method(method);
}
