#include "engine/zpaql_translator.h"

#include "engine/assembler.h"
#include "engine/bytecode.h"
#include "engine/program_flow.h"

namespace engine {
namespace {

using Instruction = ProgramFlow::Instruction;
using Xbyak::Address;
using Xbyak::Label;
using Xbyak::Reg32;
using Xbyak::Reg64;

// These enumerations follow the rows and columns of the opcode table.
enum class Place { kA, kB, kC, kD, kByteAtB, kByteAtC, kWordAtD, kImmediate };
enum class Unary { kExchange, kIncrement, kDecrement, kNot, kClear, kLoadR = 7 };
enum class Arithmetic { kAdd, kSubtract, kMultiply, kDivide, kModulo, kAnd, kAndNot, kOr, kXor, kLeft, kRight };
enum class Comparison { kEqual, kBelow, kAbove };

// What a conditional jump tests: F in bl, or the processor's flags after a comparison of A. Each one is followed by
// its negation.
enum class Condition { kFlagSet, kFlagClear, kEqual, kNotEqual, kBelow, kAboveOrEqual, kAbove, kBelowOrEqual };

Condition negation(Condition condition) { return static_cast<Condition>(static_cast<int>(condition) ^ 1); }

bool is_register(Place place) { return place <= Place::kD; }
bool is_byte(Place place) { return place == Place::kByteAtB || place == Place::kByteAtC; }
Place source_of(const Instruction& instruction) { return static_cast<Place>(instruction.op % 8); }

template <typename Row>
Row row_of(const Instruction& instruction, int first_opcode) {
  return static_cast<Row>((instruction.op - first_opcode) / 8);
}

// The machine lives in processor registers for a whole buffer of input; eax, ecx and r11 are scratch.
class ZpaqlTranslator final : public Assembler {
 public:
  ZpaqlTranslator(std::span<const uint8_t> program, int hbits, int mbits)
      : flow_(program), hbits_(hbits), mbits_(mbits), positions_(program.size() + 1), offsets_(program.size() + 1) {}

 private:
  static constexpr int kOutBufferSize = MachineState::kOutBufferSize;
  static_assert(offsetof(MachineState, r) == 0, "one register addresses both the state and R");

  const Reg32 a_ = edx, b_ = esi, c_ = edi, d_ = ebp, f_ = ebx;
  const Reg64 h_ = r12, state_ = r14, m_ = r15;
  const Reg64 input_ = r8, input_end_ = r9;
  // The index counts up from -kOutBufferSize, so that its increment also tests for a full buffer.
  const Reg64 out_index_ = r10;
  static constexpr size_t kOutEnd = offsetof(MachineState, out_buffer) + kOutBufferSize;  // from the state
  // Holds instructions_left while the code runs.
  const Reg64 instructions_left_ = r13;
  const std::array<Reg64, 6> callee_saved_ = {rbx, rbp, r12, r13, r14, r15};

  void emit() override {
    emit_entry();
    for (int position = 0; position <= flow_.end(); ++position) {
      if (flow_.is_reachable(position) && !offsets_[position]) emit_chain(position);
    }
    emit_exit();
    emit_flush_subroutine();
    emit_recharge_subroutine();
  }

  std::array<std::pair<Reg32, Address>, 5> register_homes() const {
    return {{{a_, dword[state_ + offsetof(MachineState, a)]},
             {b_, dword[state_ + offsetof(MachineState, b)]},
             {c_, dword[state_ + offsetof(MachineState, c)]},
             {d_, dword[state_ + offsetof(MachineState, d)]},
             {f_, dword[state_ + offsetof(MachineState, f)]}}};
  }

  void emit_entry() {
    for (const Reg64& reg : callee_saved_) push(reg);
    mov(state_, rdi);
    mov(input_, rsi);
    mov(input_end_, rdx);
    for (const auto& [reg, home] : register_homes()) mov(reg, home);
    mov(h_, ptr[state_ + offsetof(MachineState, h)]);
    mov(m_, ptr[state_ + offsetof(MachineState, m)]);
    mov(instructions_left_, ptr[state_ + offsetof(MachineState, instructions_left)]);
    mov(out_index_, ptr[state_ + offsetof(MachineState, out_count)]);
    sub(out_index_, kOutBufferSize);
  }

  void emit_exit() {
    Label leave;
    L(exit_);
    mov(ptr[state_ + offsetof(MachineState, input)], input_);  // a halt has taken every input
    jmp(leave);
    L(halted_);
    mov(eax, static_cast<int>(RunResult::kOk));
    L(leave);
    for (const auto& [reg, home] : register_homes()) mov(home, reg);
    mov(ptr[state_ + offsetof(MachineState, instructions_left)], instructions_left_);
    add(out_index_, kOutBufferSize);
    mov(ptr[state_ + offsetof(MachineState, out_count)], out_index_);
    for (auto reg = callee_saved_.rbegin(); reg != callee_saved_.rend(); ++reg) pop(*reg);
    ret();
  }

  // Leaves the result in eax and the buffer empty, even after a failure.
  void emit_flush_subroutine() {
    L(flush_);
    call_owner(offsetof(MachineState, flush),
               [this] { mov(qword[state_ + offsetof(MachineState, out_count)], kOutBufferSize); });
    mov(out_index_, -kOutBufferSize);
    ret();
  }

  // Returns if the budget allows the instructions counted so far, and otherwise leaves the run with the result in eax.
  void emit_recharge_subroutine() {
    Label spent;
    L(recharge_);
    call_owner(offsetof(MachineState, recharge), [this] {
      mov(ptr[state_ + offsetof(MachineState, input)], input_);
      mov(ptr[state_ + offsetof(MachineState, instructions_left)], instructions_left_);
      lea(rax, ptr[out_index_ + kOutBufferSize]);
      mov(ptr[state_ + offsetof(MachineState, out_count)], rax);
    });
    mov(instructions_left_, ptr[state_ + offsetof(MachineState, instructions_left)]);
    test(eax, eax);
    jnz(spent);
    ret();
    L(spent);
    add(rsp, 8);  // the return address: the exit goes by the stack as the entry left it
    jmp(exit_);
  }

  // Calls one of the state's functions from a subroutine, keeping every register that the code uses.
  template <typename Prepare>
  void call_owner(size_t function, Prepare prepare) {
    // With the two return addresses and the entry's pushes, an even number keeps the stack aligned for the call.
    const std::array<Reg64, 8> caller_saved = {rcx, rdx, rsi, rdi, input_, input_end_, out_index_, r11};
    for (const Reg64& reg : caller_saved) push(reg);
    prepare();
    mov(rdi, ptr[state_ + offsetof(MachineState, owner)]);
    call(ptr[state_ + function]);
    for (auto reg = caller_saved.rbegin(); reg != caller_saved.rend(); ++reg) pop(*reg);
  }

  // Charges `span` positions to the work budget and jumps to `target`, or ends the run if the budget allows no more.
  void charge_and_jump(int span, const Label& target) {
    sub(instructions_left_, span);
    jns(target);
    call(recharge_);
    jmp(target);
  }

  // Lays out instructions for as long as they fall through to one that has no code yet. Labels cost time, so only the
  // targets of jumps get one.
  void emit_chain(int start) {
    for (std::optional<int> position = start; position;) {
      if (offsets_[*position]) return jump_back_to(*offsets_[*position]);
      offsets_[*position] = getSize();
      if (flow_.is_jumped_to(*position)) L(positions_[*position]);
      if (const auto loop = flow_.copy_loop_at(*position)) {
        position = emit_copy_loop(*position, *loop);
      } else {
        position = flow_.fuses_with_branch(*position) ? emit_compare_and_branch(*position) : emit_single(*position);
      }
    }
  }

  void jump_back_to(size_t offset) {
    constexpr uint8_t kJumpNear = 0xE9;
    db(kJumpNear);
    const auto end = static_cast<int64_t>(getSize() + sizeof(uint32_t));
    dd(static_cast<uint32_t>(static_cast<int64_t>(offset) - end));
  }

  // These three return the position that the code falls through to.
  std::optional<int> emit_single(int position) {
    const Instruction instruction = flow_.decode(position);
    if (instruction.target) {
      emit_jump(instruction);
    } else if (instruction.op >= opcode::kFirstComparison) {
      emit_comparison(instruction, /*set_flag=*/true);
    } else if (instruction.op >= opcode::kFirstArithmetic) {
      emit_arithmetic(instruction);
    } else if (instruction.op >= opcode::kFirstAssignment) {
      emit_assignment(instruction);
    } else if (instruction.op >= opcode::kStoreR || instruction.op == opcode::kError) {
      emit_special(position, instruction);
    } else {
      emit_unary(instruction);
    }
    return instruction.next;
  }

  std::optional<int> emit_compare_and_branch(int position) {
    const Instruction comparison = flow_.decode(position);
    const Instruction branch = flow_.decode(*comparison.next);
    offsets_[*comparison.next] = getSize();  // only the comparison leads to the branch, so nothing comes back here
    emit_comparison(comparison, flow_.is_flag_live(*branch.next) || flow_.is_flag_live(*branch.target));

    const bool if_true = branch.op == opcode::kJumpIfTrue;
    switch (row_of<Comparison>(comparison, opcode::kFirstComparison)) {
      case Comparison::kEqual:
        emit_transfer(branch, if_true ? Condition::kEqual : Condition::kNotEqual);
        break;
      case Comparison::kBelow:
        emit_transfer(branch, if_true ? Condition::kBelow : Condition::kAboveOrEqual);
        break;
      case Comparison::kAbove:
        emit_transfer(branch, if_true ? Condition::kAbove : Condition::kBelowOrEqual);
        break;
    }
    return branch.next;
  }

  int emit_copy_loop(int start, const ProgramFlow::CopyLoop& loop) {
    Label bytewise, bytewise_loop, stepwise, done;
    const auto emit_body = [&] {
      for (int position = start; position < loop.comparison;) position = *emit_single(position);
      cmp(a_, d_);
    };
    emit_wordwise_copy(loop, bytewise);
    jmp(done);
    L(bytewise);
    emit_copy_rounds(loop.length, stepwise);
    L(bytewise_loop);
    emit_body();
    jb(bytewise_loop);
    jmp(done);
    L(stepwise);
    emit_body();
    jae(done);
    charge_and_jump(loop.length, stepwise);
    L(done);
    xor_(f_, f_);
    return loop.next;
  }

  // Nothing in the loop changes D, and B only counts up, so it jumps back D - B - 1 times if B < D, else never.
  // Charges the rounds after the first at once, or jumps to `stepwise` if the budget has less left.
  void emit_copy_rounds(int length, const Label& stepwise) {
    mov(eax, d_);
    sub(eax, b_);
    sub(eax, 1);
    xor_(ecx, ecx);
    cmp(b_, d_);
    cmovae(eax, ecx);
    imul(rax, rax, length);
    cmp(instructions_left_, rax);
    jl(stepwise);
    sub(instructions_left_, rax);
  }

  // Moves four bytes at a time, the last move overlapping the one before. A round takes up to 16 bytes, so most matches
  // need no branch that depends on their length. Jumps to `unfit` if that would not do what the loop does.
  void emit_wordwise_copy(const ProgramFlow::CopyLoop& loop, const Label& unfit) {
    const bool outputs = loop.outputs;
    constexpr int kWord = 4;
    const Reg64 b = b_.cvt64(), c = c_.cvt64(), d = d_.cvt64();
    const Reg64 left = r11;  // behind the word at B

    // C + 4 <= B, B + 4 <= D, and D within M.
    lea(rax, ptr[c + kWord]);
    cmp(rax, b);
    ja(unfit);
    lea(left, ptr[d - kWord]);
    sub(left, b);
    jl(unfit);
    mov(rax, uint64_t{1} << mbits_);
    cmp(d, rax);
    ja(unfit);
    if (outputs) {
      lea(rax, ptr[left + kWord]);
      add(rax, out_index_);
      jns(unfit);  // the buffer would fill up
    }
    // Since B < D, the charge of emit_copy_rounds, with fewer instructions.
    lea(rax, ptr[left + kWord - 1]);
    imul(rax, rax, loop.length);
    cmp(instructions_left_, rax);
    jl(unfit);
    sub(instructions_left_, rax);

    const auto move_word = [&] {
      mov(eax, ptr[m_ + c]);
      mov(ptr[m_ + b], eax);
      if (outputs) mov(ptr[state_ + out_index_ + kOutEnd], eax);
    };
    const auto advance_by_rcx = [&] {
      add(b_, ecx);
      add(c_, ecx);
      if (outputs) add(out_index_, rcx);
    };
    Label round;
    move_word();
    L(round);
    for (int i = 0; i < 3; ++i) {
      mov(ecx, kWord);
      cmp(left, rcx);
      cmovb(rcx, left);
      sub(left, rcx);
      advance_by_rcx();
      move_word();
    }
    test(left, left);
    jnz(round);
    mov(ecx, kWord);
    advance_by_rcx();
    mov(a_, b_);
  }

  void emit_jump(const Instruction& instruction) {
    if (instruction.next) {
      test(f_.cvt8(), f_.cvt8());
      emit_transfer(instruction, instruction.op == opcode::kJumpIfTrue ? Condition::kFlagSet : Condition::kFlagClear);
    } else if (!instruction.goes_back && flow_.decode(*instruction.target).op == opcode::kHalt) {
      emit_halt(*instruction.target);
    } else {
      emit_transfer(instruction, std::nullopt);
    }
  }

  // Jumps to the jump's target if the condition holds, or always without one. A jump back charges the work budget.
  void emit_transfer(const Instruction& jump, std::optional<Condition> condition) {
    const Label& target = positions_[*jump.target];
    if (!jump.goes_back) return condition ? jump_if(*condition, target) : jmp(target);
    if (!condition) return charge_and_jump(jump.span, target);
    Label stay;
    jump_if(negation(*condition), stay);
    charge_and_jump(jump.span, target);
    L(stay);
  }

  void jump_if(Condition condition, const Label& target) {
    switch (condition) {
      case Condition::kFlagSet:
      case Condition::kNotEqual:
        return jnz(target);
      case Condition::kFlagClear:
      case Condition::kEqual:
        return jz(target);
      case Condition::kBelow:
        return jb(target);
      case Condition::kAboveOrEqual:
        return jae(target);
      case Condition::kAbove:
        return ja(target);
      case Condition::kBelowOrEqual:
        return jbe(target);
    }
  }

  void emit_special(int position, const Instruction& instruction) {
    switch (instruction.op) {
      case opcode::kStoreR:
        return mov(r_element(instruction.operand), a_);
      case opcode::kHalt:
        return emit_halt(position);
      case opcode::kOut:
        return emit_out();
      case opcode::kHash:
        return emit_hash(a_, fetch(Place::kByteAtB));
      case opcode::kHashD: {
        const Address word_at_d = locate(Place::kWordAtD);
        mov(eax, word_at_d);
        emit_hash(eax, eax);
        return mov(word_at_d, eax);
      }
      default:
        mov(eax, static_cast<int>(RunResult::kBadOpcode));
        return jmp(exit_);
    }
  }

  // Charges the work budget the positions up to the halt at `position`, and starts the next run at once while there
  // is input.
  void emit_halt(int position) {
    sub(instructions_left_, position + 1);
    branch_rarely([this](const Label& spent) { js(spent); }, [this] { call(recharge_); });
    cmp(input_, input_end_);
    je(halted_);
    movzx(a_, byte[input_]);
    inc(input_);
    jmp(positions_[0]);
  }

  void emit_out() {
    mov(ptr[state_ + out_index_ + kOutEnd], a_.cvt8());
    inc(out_index_);
    branch_rarely([this](const Label& full) { jz(full); },
                  [this] {
                    call(flush_);
                    test(eax, eax);
                    jnz(exit_);
                  });
  }

  void emit_hash(const Reg32& result, const Reg32& value) {
    lea(result, ptr[a_.cvt64() + value.cvt64() + 512]);
    imul(result, result, 773);
  }

  void emit_unary(const Instruction& instruction) {
    const auto place = row_of<Place>(instruction, 0);
    const auto operation = static_cast<Unary>(instruction.op % 8);
    if (operation == Unary::kExchange) return emit_exchange(place);
    if (operation == Unary::kLoadR) return mov(register_of(place), r_element(instruction.operand));
    modify(place, [&](const Xbyak::Operand& target) {
      if (operation == Unary::kIncrement) add(target, instruction.repeats);
      if (operation == Unary::kDecrement) sub(target, instruction.repeats);
      if (operation == Unary::kNot) not_(target);
      if (operation == Unary::kClear) mov(target, 0);
    });
  }

  // Not xchg, which locks the bus when it has a memory operand.
  void emit_exchange(Place place) {
    modify(place, [&](const Xbyak::Operand& other) {
      if (is_byte(place)) {
        movzx(eax, other);
        mov(other, a_.cvt8());
        mov(a_.cvt8(), al);
      } else {
        mov(eax, other);
        mov(other, a_);
        mov(a_, eax);
      }
    });
  }

  void emit_assignment(const Instruction& instruction) {
    const auto place = row_of<Place>(instruction, opcode::kFirstAssignment);
    if (is_register(place)) return load(register_of(place), instruction);
    const Reg32 value = fetch(instruction);
    const Address target = locate(place);
    is_byte(place) ? mov(target, value.cvt8()) : mov(target, value);
  }

  void emit_arithmetic(const Instruction& instruction) {
    const auto operation = row_of<Arithmetic>(instruction, opcode::kFirstArithmetic);
    switch (operation) {
      case Arithmetic::kAdd:
        return with_source(instruction, [this](const auto& value) { add(a_, value); });
      case Arithmetic::kSubtract:
        return with_source(instruction, [this](const auto& value) { sub(a_, value); });
      case Arithmetic::kAnd:
        return with_source(instruction, [this](const auto& value) { and_(a_, value); });
      case Arithmetic::kOr:
        return with_source(instruction, [this](const auto& value) { or_(a_, value); });
      case Arithmetic::kXor:
        return with_source(instruction, [this](const auto& value) { xor_(a_, value); });
      case Arithmetic::kMultiply:
        return imul(a_, fetch(instruction));
      case Arithmetic::kAndNot:
        load(eax, instruction);
        not_(eax);
        return and_(a_, eax);
      case Arithmetic::kDivide:
      case Arithmetic::kModulo:
        return emit_division(instruction, operation == Arithmetic::kDivide);
      case Arithmetic::kLeft:
      case Arithmetic::kRight:
        return emit_shift(instruction, operation == Arithmetic::kLeft);
    }
  }

  // A is edx, where div leaves the remainder. Both results are 0 for a divisor of 0.
  void emit_division(const Instruction& instruction, bool want_quotient) {
    Label done;
    load(ecx, instruction);
    mov(eax, a_);
    xor_(a_, a_);
    test(ecx, ecx);
    jz(done, T_SHORT);
    div(ecx);
    if (want_quotient) mov(a_, eax);
    L(done);
  }

  void emit_shift(const Instruction& instruction, bool left) {
    if (source_of(instruction) == Place::kImmediate) {
      const int count = instruction.operand % 32;
      return left ? shl(a_, count) : shr(a_, count);
    }
    load(ecx, instruction);
    left ? shl(a_, cl) : shr(a_, cl);
  }

  void emit_comparison(const Instruction& instruction, bool set_flag) {
    with_source(instruction, [this](const auto& value) { cmp(a_, value); });
    if (!set_flag) return;
    switch (row_of<Comparison>(instruction, opcode::kFirstComparison)) {
      case Comparison::kEqual:
        return sete(f_.cvt8());
      case Comparison::kBelow:
        return setb(f_.cvt8());
      case Comparison::kAbove:
        return seta(f_.cvt8());
    }
  }

  Reg32 register_of(Place place) const { return std::array{a_, b_, c_, d_}[static_cast<int>(place)]; }
  Address r_element(int index) const { return dword[state_ + index * sizeof(uint32_t)]; }

  // The address of *b, *c or *d; it depends on rcx.
  Address locate(Place place) {
    mov(ecx, place == Place::kByteAtB ? b_ : place == Place::kByteAtC ? c_ : d_);
    keep_bits(ecx, is_byte(place) ? mbits_ : hbits_);
    return is_byte(place) ? byte[m_ + rcx] : dword[h_ + rcx * 4];
  }

  template <typename Emit>
  void modify(Place place, Emit emit_operation) {
    is_register(place) ? emit_operation(register_of(place)) : emit_operation(locate(place));
  }

  void load(const Reg32& target, Place place, int immediate = 0) {
    if (place == Place::kImmediate) return mov(target, immediate);
    modify(place, [&](const Xbyak::Operand& source) { is_byte(place) ? movzx(target, source) : mov(target, source); });
  }
  void load(const Reg32& target, const Instruction& instruction) {
    load(target, source_of(instruction), instruction.operand);
  }

  // A register that holds the value: its own, or else eax.
  Reg32 fetch(Place place, int immediate = 0) {
    if (is_register(place)) return register_of(place);
    load(eax, place, immediate);
    return eax;
  }
  Reg32 fetch(const Instruction& instruction) { return fetch(source_of(instruction), instruction.operand); }

  // For the operations that take an immediate as well as a register.
  template <typename Emit>
  void with_source(const Instruction& instruction, Emit emit_operation) {
    source_of(instruction) == Place::kImmediate ? emit_operation(instruction.operand)
                                                : emit_operation(fetch(instruction));
  }

  const ProgramFlow flow_;
  const int hbits_;
  const int mbits_;
  std::vector<Label> positions_;
  std::vector<std::optional<size_t>> offsets_;  // of the code of each position that has code
  Label halted_, exit_, flush_, recharge_;
};

}  // namespace

ExecutableCode compile_to_x86(std::span<const uint8_t> program, int hbits, int mbits) {
  return ZpaqlTranslator(program, hbits, mbits).assemble();
}

}  // namespace engine
