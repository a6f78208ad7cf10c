/*
 * Supplies tests with programs, components and expected results. program_of compiles text and
 * random_program draws byte code; Interpreter runs either, one input at a time, and collects
 * output, h and the counted work for comparison. The generators draw only from the caller's random
 * engine, so a fixed seed repeats the same sequence.
 */
#pragma once

// Random programs and components, and an interpreter that tells which of the programs end.

#include <array>
#include <random>
#include <string>
#include <vector>

#include "engine/bytecode.h"
#include "engine/config_compiler.h"

namespace engine {

inline Program program_of(const std::string& text) {
  return compile_config("comp 0 0 0 0 0 hcomp " + text + " end").model.hcomp;
}

// The instruction set in its plainest form, as a witness for the generated code.
class Interpreter {
 public:
  enum class Outcome { kHalted, kFailed, kLooping };

  Interpreter(const Program& program, int hbits, int mbits) : h(1 << hbits), program_(program), m_(1 << mbits) {}

  Outcome run(uint32_t input) {
    // Only A and the position start afresh. The other registers, r_, m_, h and the flag carry over
    // between runs, so a comparison needs the same inputs in the same order.
    a() = input;
    pc_ = 0;
    // Running 2000 instructions without a halt counts as looping, even if the program would end
    // later.
    for (int executed = 0; executed < 2000; ++executed) {
      const int position = pc_;
      const int op = fetch();
      if (op == opcode::kHalt) {
        instructions += position + 1;
        return Outcome::kHalted;
      }
      if (op == opcode::kError || opcode_name(op).empty()) return Outcome::kFailed;
      execute(op, instruction_length(op) > 1 ? fetch() : 0);
      // A jump back from position 5 to 2 adds 4, and a halt at 7 adds 8. A target below 0 adds
      // nothing.
      if (pc_ >= 0 && pc_ <= position) instructions += position + 1 - pc_;
    }
    return Outcome::kLooping;
  }

  std::string output;
  std::vector<uint32_t> h;
  uint64_t instructions = 0;  // as the work budget counts them: the positions passed up to each check

 private:
  uint32_t& a() { return registers_[0]; }
  // Positions outside the program read as 0; the cast turns a negative one into a huge index.
  uint8_t fetch() { return static_cast<size_t>(pc_++) < program_.size() ? program_[pc_ - 1] : 0; }

  // Places 0 to 3 are the registers A to D, 4 and 5 the bytes of m_ at B and C, and 6 the word of
  // h at D. Addresses wrap at the table's size.
  uint32_t get(int place) {
    if (place < 4) return registers_[place];
    return place == 6 ? h[registers_[3] % h.size()] : m_[registers_[place - 3] % m_.size()];
  }

  void set(int place, uint32_t value) {
    if (place < 4) registers_[place] = value;
    if (place == 4 || place == 5) m_[registers_[place - 3] % m_.size()] = static_cast<uint8_t>(value);
    if (place == 6) h[registers_[3] % h.size()] = value;
  }

  void execute(int op, uint8_t n) {
    const int row = op / 8, column = op % 8;
    const uint32_t x = a(), y = column == 7 ? n : get(column);
    if (op == opcode::kLongJump) {
      pc_ = n + 256 * fetch();
    } else if (is_relative_jump(op)) {
      // The offset counts from the byte after the operand, so -2 leads back to the jump itself.
      if (op == opcode::kJump || f_ == (op == opcode::kJumpIfTrue)) pc_ += static_cast<int8_t>(n);
    } else if (op >= 216) {
      f_ = std::array{x == y, (x < y), (x > y)}[row - 27];
    } else if (op >= 128) {
      // The whole array is computed before one element is picked, so the divisions need their
      // guards whatever the op is. Dividing by 0 yields 0.
      a() = std::array{x + y,  x - y, x * y, y ? x / y : 0, y ? x % y : 0, x & y,
                       x & ~y, x | y, x ^ y, x << y % 32,   x >> y % 32}[row - 16];
    } else if (op >= 64) {
      set(row - 8, y);
    } else if (op >= opcode::kStoreR) {
      if (op == opcode::kStoreR) r_[n] = x;
      if (op == opcode::kOut) output += static_cast<char>(x);
      if (op == opcode::kHash) a() = (x + get(4) + 512) * 773;
      if (op == opcode::kHashD) set(6, (get(6) + x + 512) * 773);
    } else {
      const uint32_t old = get(row);
      set(row, std::array{x, old + 1, old - 1, ~old, 0u, 0u, 0u, r_[n]}[column]);
      // A swap with a byte of m_ changes only A's low byte: 0x1234 and 0x56 become 0x1256 and
      // 0x34.
      if (column == 0) a() = row == 4 || row == 5 ? (x & ~255u) | old : old;
    }
  }

  Program program_;
  std::array<uint32_t, 4> registers_{};
  std::array<uint32_t, 256> r_{};
  std::vector<uint8_t> m_;
  bool f_ = false;
  int pc_ = 0;
};

// Mostly valid instructions, rich in what the translator treats specially: runs, comparisons before branches, and
// jumps into the middle of both. The tail shows the registers.
inline Program random_program(std::mt19937& random) {
  const auto pick = [&](int count) { return static_cast<uint8_t>(random() % count); };
  Program program;
  const auto append = [&](std::initializer_list<int> bytes) {
    program.insert(program.end(), bytes.begin(), bytes.end());
  };
  for (int left = 1 + pick(25); left > 0; --left) {
    const int kind = pick(16), comparison = 216 + pick(24), op = pick(240);
    if (kind < 2) append({comparison});
    if (kind < 2 && comparison % 8 == 7) append({pick(256)});
    if (kind >= 1 && kind < 4) append({pick(2) ? opcode::kJumpIfTrue : opcode::kJumpIfFalse, pick(12) - 3});
    // Offset 1 lands on the operand of opcode 71, which then runs as a comparison.
    if (kind == 4) append({opcode::kJump, pick(5), 71, comparison});
    if (kind == 5) program.insert(program.end(), pick(8) ? 3 : 200, pick(7) * 8 + pick(3));
    if (kind == 6) append({pick(8) ? opcode::kOut : opcode::kHalt});
    if (kind == 7 && pick(4) == 0) append({opcode::kLongJump, pick(80), pick(20) / 19});
    if (kind == 8) append({opcode::kStoreR, pick(3) * 127, 7 + 8 * pick(4), pick(3) * 127});
    // About one unnamed opcode in twenty gets through, so that failing runs occur too.
    if (kind > 8 && (!opcode_name(op).empty() || pick(20) == 0)) append({op});
    if (kind > 8 && op % 8 == 7) append({pick(256)});
  }
  static const Program tail = program_of("out a>>= 24 out a=*b out a=b hashd a=c hashd a=d hashd halt");
  if (pick(10) > 0) program.insert(program.end(), tail.begin(), tail.end());
  return program;
}

// Small tables and extreme rates, so that slots collide and weights and outputs reach their limits.
inline ComponentRecord random_component(std::mt19937& random, int index) {
  const auto pick = [&](int count) { return static_cast<uint8_t>(random() % count); };
  const auto any = [&] { return pick(3) == 0 ? uint8_t{255} : pick(256); };
  // Component 0 has no earlier output to read, so it draws from the first four types only.
  const auto type = static_cast<ComponentType>(1 + pick(index == 0 ? 4 : 9));
  const uint8_t bits = pick(9), j = pick(2) && index > 0 ? index - 1 : pick(std::max(index, 1));
  const uint8_t k = pick(std::max(index, 1)), limit = any();
  switch (type) {
    case ComponentType::kConst:
      return {type, {any()}};
    case ComponentType::kCm:
      return {type, {bits, pick(2) ? limit : pick(3)}};
    case ComponentType::kMatch:
      return {type, {bits, pick(12)}};
    case ComponentType::kAvg:
      return {type, {j, k, any()}};
    case ComponentType::kMix2:
      return {type, {bits, j, k, any(), any()}};
    case ComponentType::kMix:
      // The inputs are k to index - 1. As k is below index, there is at least one.
      return {type, {pick(3), k, static_cast<uint8_t>(index - k), any(), any()}};
    case ComponentType::kSse:
      return {type, {bits, j, pick(limit + 1), limit}};
    default:
      return {type, {pick(4), j}};
  }
}

}  // namespace engine
