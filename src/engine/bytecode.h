#pragma once

#include <cstdint>
#include <string_view>

// The vocabulary of a ZPAQ model: ZPAQL opcodes and component types.
namespace engine {

namespace opcode {
inline constexpr int kError = 0;
inline constexpr int kJumpIfTrue = 39;
inline constexpr int kJumpIfFalse = 47;
inline constexpr int kStoreR = 55;
inline constexpr int kHalt = 56;
inline constexpr int kOut = 57;
inline constexpr int kHash = 59;
inline constexpr int kHashD = 60;
inline constexpr int kJump = 63;
// Each of these groups is rows of eight: the row is the target or the operation, the column the source.
inline constexpr int kFirstAssignment = 64;
inline constexpr int kFirstArithmetic = 128;
inline constexpr int kFirstComparison = 216;
inline constexpr int kLastComparison = 239;
inline constexpr int kLongJump = 255;
}  // namespace opcode

// The instruction's name in the configuration language; empty for an undefined opcode.
std::string_view opcode_name(uint8_t op);

// In bytes, with the operands.
constexpr int instruction_length(int op) { return op == opcode::kLongJump ? 3 : op % 8 == 7 ? 2 : 1; }

// The jumps whose operand is a signed distance from the next instruction.
constexpr bool is_relative_jump(int op) {
  return op == opcode::kJumpIfTrue || op == opcode::kJumpIfFalse || op == opcode::kJump;
}

enum class ComponentType : uint8_t { kConst = 1, kCm, kIcm, kMatch, kAvg, kMix2, kMix, kIsse, kSse };

// The keyword of a type byte; empty for an invalid one.
std::string_view component_name(uint8_t type);

// The length of a component's record, type byte included; 0 for an invalid type.
int component_length(uint8_t type);

}  // namespace engine
