#include "refdecoder/machine.h"

#include <algorithm>
#include <span>

#include "refdecoder/error.h"

namespace refdecoder {
namespace {

// Zero is no instruction, so margins wider than any short jump catch a program that leaves its code.
constexpr size_t kMargin = 256;

// An opcode is 8 * row + column. These operands number the rows of the one-operand instructions and of the
// assignments, and the columns of everything that has a source.
enum Operand { kA, kB, kC, kD, kAtB, kAtC, kAtD, kImmediate };

constexpr int kAssignmentRows = 8;
constexpr int kArithmeticRows = 16;
constexpr int kComparisonRows = 27;

enum UnaryColumn { kSwap, kIncrement, kDecrement, kInvert, kClear };
enum Arithmetic { kAdd, kSubtract, kMultiply, kDivide, kRemainder, kAnd, kAndNot, kOr, kXor, kShiftLeft, kShiftRight };
enum Comparison { kEqual, kLess, kGreater };
enum Opcode {
  kJumpIfTrue = 39,
  kJumpIfFalse = 47,
  kStoreR = 55,
  kHalt = 56,
  kOut = 57,
  kHash = 59,
  kHashD = 60,
  kJump = 63,
  kLongJump = 255,
};

[[noreturn]] void execution_error() { ref_fail("RefZPAQL execution error"); }
[[noreturn]] void work_budget_exceeded() { ref_fail("RefZPAQL work budget exceeded"); }

int checked_memory_bits(int bits, const char* too_big) {
  if (bits > RefZPAQL::kMaxMemoryBits) ref_fail(too_big);
  return bits;
}

// A short jump counts from the byte after its operand, so this distance takes it back to itself.
constexpr int kBackToItself = -2;

constexpr uint32_t calculate(int operation, uint32_t a, uint32_t x) {
  switch (operation) {
    case kAdd:
      return a + x;
    case kSubtract:
      return a - x;
    case kMultiply:
      return a * x;
    case kDivide:
      return x == 0 ? 0 : a / x;
    case kRemainder:
      return x == 0 ? 0 : a % x;
    case kAnd:
      return a & x;
    case kAndNot:
      return a & ~x;
    case kOr:
      return a | x;
    case kXor:
      return a ^ x;
    case kShiftLeft:
      return a << (x % 32);
    default:
      return a >> (x % 32);
  }
}

constexpr bool compare(int comparison, uint32_t a, uint32_t x) {
  return comparison == kEqual ? a == x : comparison == kLess ? a < x : a > x;
}

constexpr uint32_t hash_step(uint32_t x, uint32_t y) { return (x + y + 512) * 773; }

}  // namespace

// One run of the program. It works on copies, which the compiler can keep in processor registers: a store to M
// might otherwise be a store to any member of the machine.
class RefZPAQL::Run : public Registers, public ProgramWork {
 public:
  explicit Run(RefZPAQL& machine)
      : Registers(machine.registers_),
        ProgramWork(machine.work_),
        machine_(machine),
        h_(machine.h_.all()),
        m_(machine.m_.all()),
        program_(Bytes(machine.code_).subspan(kMargin, machine.code_.size() - 2 * kMargin)),
        next_(program_.data()) {}

  uint8_t fetch() { return *next_++; }

  // For a run begun or a byte put out. Most often the share is not a new peak, which a product shows.
  void earn() {
    const auto taken = static_cast<double>(static_cast<int64_t>(steps));
    const auto allowed = static_cast<double>(static_cast<int64_t>(allowance));
    if (taken > peak_share * allowed) peak_share = taken / allowed;
    allowance += kStepsPerByte;
  }

  // Performs one instruction; false after `halt`.
  template <int kOpcode>
  bool execute() {
    constexpr int kRow = kOpcode / 8;
    constexpr int kColumn = kOpcode % 8;
    if constexpr (kOpcode > 0 && kRow <= kAtD && kColumn <= kClear) {
      modify(operand<kRow>(), kColumn);
    } else if constexpr (kRow <= kD && kColumn == kImmediate) {
      operand<kRow>() = machine_.r_[fetch()];
    } else if constexpr (kRow >= kAssignmentRows && kRow <= kAssignmentRows + kAtD) {
      operand<kRow - kAssignmentRows>() = operand<kColumn>();
    } else if constexpr (kRow >= kArithmeticRows && kRow <= kArithmeticRows + kShiftRight) {
      a = calculate(kRow - kArithmeticRows, a, operand<kColumn>());
    } else if constexpr (kRow >= kComparisonRows && kRow <= kComparisonRows + kGreater) {
      flag = compare(kRow - kComparisonRows, a, operand<kColumn>());
    } else if constexpr (kOpcode != kHalt) {
      execute_irregular<kOpcode>();
    }
    return kOpcode != kHalt;
  }

 private:
  template <int kOperand>
  decltype(auto) operand() {
    if constexpr (kOperand == kA) return (a);
    if constexpr (kOperand == kB) return (b);
    if constexpr (kOperand == kC) return (c);
    if constexpr (kOperand == kD) return (d);
    if constexpr (kOperand == kAtB) return m_[b & (m_.size() - 1)];
    if constexpr (kOperand == kAtC) return m_[c & (m_.size() - 1)];
    if constexpr (kOperand == kAtD) return h_[d & (h_.size() - 1)];
    if constexpr (kOperand == kImmediate) return fetch();
  }

  template <typename Cell>
  void modify(Cell& cell, int operation) {
    constexpr uint32_t kCellBits = static_cast<Cell>(~0u);
    const Cell old = cell;
    if (operation == kSwap) {
      cell = static_cast<Cell>(a);
      a = (a & ~kCellBits) | old;  // a byte of M trades with A's low byte only
    }
    if (operation == kIncrement) ++cell;
    if (operation == kDecrement) --cell;
    if (operation == kInvert) cell = static_cast<Cell>(~old);
    if (operation == kClear) cell = 0;
  }

  template <int kOpcode>
  void execute_irregular() {
    switch (kOpcode) {
      case kJumpIfTrue:
        return jump_if(flag);
      case kJumpIfFalse:
        return jump_if(!flag);
      case kJump:
        return jump_if(true);
      case kLongJump:
        return long_jump();
      case kStoreR:
        machine_.r_[fetch()] = a;
        return;
      case kOut:
        if (!machine_.output_) return;
        machine_.output_->put(static_cast<uint8_t>(a));
        earn();
        return;
      case kHash:
        a = hash_step(a, operand<kAtB>());
        return;
      case kHashD:
        operand<kAtD>() = hash_step(operand<kAtD>(), a);
        return;
      default:
        execution_error();
    }
  }

  // A jump out of the program is no step: it fails at the instruction after it, in the margin.
  void jump_if(bool taken) {
    const auto distance = static_cast<int8_t>(fetch());
    if (!taken) return;
    next_ += distance;
    if (distance <= kBackToItself && next_ >= program_.data()) take_step();
  }

  void long_jump() {
    const size_t target = next_[0] + 256 * next_[1];
    if (target >= program_.size()) execution_error();
    const uint8_t* const jump = next_ - 1;
    next_ = &program_[target];
    if (next_ <= jump) take_step();
  }

  void take_step() {
    if (++steps > allowance) work_budget_exceeded();
  }

  RefZPAQL& machine_;
  std::span<uint32_t> h_;
  std::span<uint8_t> m_;
  Bytes program_;
  const uint8_t* next_;
};

RefZPAQL::RefZPAQL(Bytes program, MemorySize memory, SegmentOutput* output)
    : code_(program.size() + 2 * kMargin),
      h_(1, checked_memory_bits(memory.h_bits, "H too big")),
      m_(1, checked_memory_bits(memory.m_bits, "M too big")),
      work_{.allowance = kBaseSteps + kStepsPerByte * (output ? std::min(output->room(), m_.size()) : 0)},
      output_(output) {
  std::ranges::copy(program, code_.begin() + kMargin);
}

// One case for each of the 256 opcodes, so that an instruction costs a single jump.
#define CASE_1(n)                 \
  case (n):                       \
    running = run.execute<(n)>(); \
    break;
#define CASE_4(n) CASE_1(n) CASE_1((n) + 1) CASE_1((n) + 2) CASE_1((n) + 3)
#define CASE_16(n) CASE_4(n) CASE_4((n) + 4) CASE_4((n) + 8) CASE_4((n) + 12)
#define CASE_64(n) CASE_16(n) CASE_16((n) + 16) CASE_16((n) + 32) CASE_16((n) + 48)

[[gnu::flatten]] void RefZPAQL::run(uint32_t input) {
  Run run(*this);
  run.a = input;
  run.earn();
  for (bool running = true; running;) {
    switch (run.fetch()) { CASE_64(0) CASE_64(64) CASE_64(128) CASE_64(192) }
  }
  registers_ = run;
  work_ = run;
}

}  // namespace refdecoder
