#include "engine/e8e9.h"

#include <emmintrin.h>

#include <bit>
#include <cstddef>

#include "engine/byte_order.h"

namespace engine {
namespace {

constexpr size_t kOperandSize = 4;
constexpr size_t kStride = sizeof(__m128i);

// A bit for each E8 or E9 among kStride bytes.
uint32_t find_opcodes(const uint8_t* bytes) {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(1)), _mm_set1_epi8('\xE9')));
}

void make_absolute(uint8_t* block, size_t opcode_position) {
  uint8_t* operand = block + opcode_position + 1;
  if (operand[3] != 0x00 && operand[3] != 0xFF) return;
  const uint32_t target = load_little_endian<uint32_t>(operand);
  const uint32_t absolute = target + static_cast<uint32_t>(opcode_position);
  store_little_endian(operand, (target & 0xFF000000) | (absolute & 0x00FFFFFF));
}

}  // namespace

// Runs backwards, so that a decoder running forwards tests each position on the same bytes.
void e8e9_forward(std::span<uint8_t> block) {
  if (block.size() <= kOperandSize) return;
  size_t end = block.size() - kOperandSize;
  for (; end >= kStride; end -= kStride) {
    for (uint32_t opcodes = find_opcodes(&block[end - kStride]); opcodes != 0; opcodes ^= std::bit_floor(opcodes)) {
      make_absolute(block.data(), end - kStride + std::bit_width(opcodes) - 1);
    }
  }
  while (end-- > 0) {
    if ((block[end] | 1) == 0xE9) make_absolute(block.data(), end);
  }
}

}  // namespace engine
