#include "engine/predictor_translator.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/assembler.h"
#include "engine/predictor_tables.h"

namespace engine {
namespace {

using Xbyak::Address;
using Xbyak::Label;
using Xbyak::Reg32;
using Xbyak::Reg64;
using Xbyak::RegExp;
using Xbyak::Xmm;

constexpr int kMaxStretched = PredictorTables::kMaxStretched;
constexpr int kMaxWeight = (1 << 19) - 1;
constexpr int kMaxMatchLength = 255;
constexpr int kLanes = 4;

// One component, as the emitters see it.
struct Component {
  int index;
  ComponentType type;
  std::array<uint8_t, 5> arguments;

  int bits() const { return arguments[0]; }
  bool has_slots() const { return type == ComponentType::kIcm || type == ComponentType::kIsse; }
};

// eax, ebx, ecx and edx are scratch, and rsi holds the table being worked on. All arithmetic is part of the format,
// down to the rounding of each shift and the wrap-around at 32 bits.
class PredictorTranslator final : public Assembler {
 public:
  explicit PredictorTranslator(std::span<const ComponentRecord> records) {
    for (const ComponentRecord& record : records) {
      components_.push_back({static_cast<int>(components_.size()), record.type, record.arguments});
    }
  }

 private:
  const Reg64 state_ = rdi, tables_ = r8;
  const Reg64 history_index_ = r10;  // of this bit's history in a slot
  const Reg32 bit_ = ebp;
  const Reg32 ideal_ = r9d;  // the probability that would have been right: 0 or 32767

  void emit() override {
    Label predict, update;
    jmp(predict, T_NEAR);
    jmp(update, T_NEAR);
    L(predict);
    emit_predict();
    pad_to_16_bytes();
    L(update);
    emit_update();
    emit_vector_constants();
  }

  void emit_prologue() {
    push(rbx);
    push(rbp);
    mov(tables_, reinterpret_cast<uintptr_t>(&predictor_tables()));
    mov(history_index_.cvt32(), nibble_state());
    and_(history_index_.cvt32(), 15);
  }

  void emit_epilogue() {
    pop(rbp);
    pop(rbx);
    ret();
  }

  void emit_predict() {
    emit_prologue();
    find_slots_at_nibble_start();
    for (const Component& component : components_) predict(component);
    squash(eax, components_.back().index);
    emit_epilogue();
  }

  void emit_update() {
    emit_prologue();
    mov(bit_, esi);
    imul(ideal_, bit_, 32767);
    for (const Component& component : components_) update(component);
    emit_epilogue();
  }

  // Each predict_ function leaves the component's output in eax.
  void predict(const Component& component) {
    switch (component.type) {
      case ComponentType::kConst:
        return;
      case ComponentType::kCm:
        predict_cm(component);
        break;
      case ComponentType::kIcm:
        predict_icm(component);
        break;
      case ComponentType::kMatch:
        predict_match(component);
        break;
      case ComponentType::kAvg:
        predict_avg(component);
        break;
      case ComponentType::kMix2:
        predict_mix2(component);
        break;
      case ComponentType::kMix:
        predict_mix(component);
        break;
      case ComponentType::kIsse:
        predict_isse(component);
        break;
      case ComponentType::kSse:
        predict_sse(component);
        break;
    }
    mov(output(component.index), eax);
  }

  void update(const Component& component) {
    switch (component.type) {
      case ComponentType::kConst:
      case ComponentType::kAvg:
        return;
      case ComponentType::kCm:
        return train_counter(component, component.arguments[1]);
      case ComponentType::kIcm:
        return update_icm(component);
      case ComponentType::kMatch:
        return update_match(component);
      case ComponentType::kMix2:
        return update_mix2(component);
      case ComponentType::kMix:
        return update_mix(component);
      case ComponentType::kIsse:
        return update_isse(component);
      case ComponentType::kSse:
        return train_counter(component, component.arguments[3]);
    }
  }

  // ---- CM and SSE: counters

  void predict_cm(const Component& component) {
    mov(eax, context(component));
    xor_(eax, nibble_state());
    keep_bits(eax, component.bits());
    mov(ctx(component), eax);
    mov(rsi, entries(component));
    mov(eax, ptr[rsi + rax * 4]);
    shr(eax, 17);
    stretch_eax();
  }

  // Interpolates between two of the 32 counters that a context has along the range of the input.
  void predict_sse(const Component& component) {
    mov(ecx, context(component));
    add(ecx, partial_byte());
    keep_bits(ecx, component.bits());
    shl(ecx, 5);
    mov(eax, output(component.arguments[1]));
    add(eax, 992);
    clamp_from_zero(eax, 1983);
    mov(edx, eax);
    and_(edx, 63);  // the weight of the upper counter
    shr(eax, 6);
    add(ecx, eax);

    mov(rsi, entries(component));
    mov(eax, ptr[rsi + rcx * 4]);
    mov(ebx, ptr[rsi + rcx * 4 + 4]);
    cmp(edx, 32);
    sbb(ecx, -1);  // the nearer counter is the one to train
    mov(ctx(component), ecx);
    shr(eax, 10);
    shr(ebx, 10);
    sub(ebx, eax);
    imul(ebx, edx);
    shl(eax, 6);
    add(eax, ebx);
    shr(eax, 13);
    stretch_eax();
  }

  void train_counter(const Component& component, int limit) {
    mov(rsi, entries(component));
    mov(ebx, ctx(component));
    mov(eax, ptr[rsi + rbx * 4]);
    mov(edx, eax);
    shr(edx, 17);
    mov(ecx, ideal_);
    sub(ecx, edx);
    mov(edx, eax);
    and_(edx, 1023);
    imul(ecx, ptr[tables_ + offsetof(PredictorTables, recip_count) + rdx * 4]);
    and_(ecx, ~1023u);
    cmp(edx, 4 * limit);
    adc(eax, ecx);  // the carry counts this bit while the count is below its limit
    mov(ptr[rsi + rbx * 4], eax);
  }

  // ---- ICM and ISSE: bit histories in hash slots

  // All the cache misses are started before the first lookup waits for one.
  void find_slots_at_nibble_start() {
    Label done;
    cmp(history_index_.cvt32(), 1);
    jne(done);
    mov(r11d, partial_byte());
    shl(r11d, 4);
    for (const Component& component : components_) {
      if (component.type == ComponentType::kMatch) prefetcht0(last_position_of_context(component, rsi));
      if (!component.has_slots()) continue;
      hash_to_slot(component);
      prefetcht0(ptr[rsi + rax]);
    }
    for (const Component& component : components_) {
      if (component.has_slots()) find_hash_slot(component);
    }
    L(done);
  }

  // Needs 16 * partial_byte in r11d. Leaves the table in rsi, the hash in ecx and the first slot's offset in eax.
  void hash_to_slot(const Component& component) {
    mov(rsi, slots(component));
    mov(ecx, context(component));
    add(ecx, r11d);
    mov(eax, ecx);
    shl(eax, 4);
    keep_bits(eax, component.bits() + 6);
  }

  // Takes the first of three neighbouring slots that has the check byte, or else clears the one least in use.
  void find_hash_slot(const Component& component) {
    const Reg64 first = rax, second = rbx, third = rdx, chosen = rbp;
    hash_to_slot(component);
    shr(ecx, (component.bits() + 2) % 32);
    add(first, rsi);
    mov(second, first);
    xor_(second, 16);
    mov(third, first);
    xor_(third, 32);

    mov(chosen, third);
    for (const Reg64& candidate : {second, first}) {
      cmp(ptr[candidate], cl);
      cmove(chosen, candidate);
    }
    Label found;
    cmp(ptr[chosen], cl);
    je(found, T_SHORT);
    replace_slot(chosen, first, second, third);
    L(found);
    mov(slot(component), chosen);
  }

  // A slot's priority is its first bit history. Ties go to the first slot, and then to the third.
  void replace_slot(const Reg64& chosen, const Reg64& first, const Reg64& second, const Reg64& third) {
    movzx(esi, byte[second + 1]);
    cmp(sil, ptr[third + 1]);
    cmovb(chosen, second);
    movzx(esi, byte[first + 1]);
    cmp(sil, ptr[chosen + 1]);
    cmovbe(chosen, first);
    movzx(ecx, cl);
    mov(ptr[chosen], rcx);
    mov(qword[chosen + 8], 0);
  }

  // Both leave this bit's history in edx and the component's entries in rsi.
  void load_history(const Component& component) {
    mov(rsi, slot(component));
    movzx(edx, byte[rsi + history_index_]);
    mov(rsi, entries(component));
  }

  void advance_history(const Component& component) {
    mov(rsi, slot(component));
    movzx(edx, byte[rsi + history_index_]);
    lea(eax, ptr[bit_.cvt64() + rdx * sizeof(BitHistory)]);
    movzx(eax, byte[tables_ + offsetof(PredictorTables, states) + rax]);
    mov(ptr[rsi + history_index_], al);
    mov(rsi, entries(component));
  }

  void predict_icm(const Component& component) {
    load_history(component);
    mov(eax, ptr[rsi + rdx * 4]);
    shr(eax, 8);
    stretch_eax();
  }

  void update_icm(const Component& component) {
    advance_history(component);
    mov(eax, ptr[rsi + rdx * 4]);
    shr(eax, 8);
    mov(ecx, ideal_);
    sub(ecx, eax);
    sar(ecx, 2);
    add(ptr[rsi + rdx * 4], ecx);
  }

  void predict_isse(const Component& component) {
    load_history(component);
    mov(ecx, ptr[rsi + rdx * 8 + 4]);
    shl(ecx, 6);
    load_output_to_eax(component, component.arguments[1]);
    imul(eax, ptr[rsi + rdx * 8]);
    add(eax, ecx);
    sar(eax, 16);
    clamp_signed(eax, kMaxStretched);
  }

  void update_isse(const Component& component) {
    advance_history(component);
    error_to_ecx(component);
    mov(eax, output(component.arguments[1]));
    imul(eax, ecx);
    shift_rounding(eax, 13);
    add_to_weight(dword[rsi + rdx * 8], eax);
    shift_rounding(ecx, 5);
    add_to_weight(dword[rsi + rdx * 8 + 4], ecx);
  }

  void add_to_weight(const Address& weight, const Reg32& step) {
    add(step, weight);
    clamp_signed(step, kMaxWeight);
    mov(weight, step);
  }

  // ---- MATCH

  // Needs no test for a match: the confidence of length 0 is 0.
  void predict_match(const Component& component) {
    mov(rsi, slots(component));
    mov(eax, match_position(component));
    sub(eax, match_offset(component));
    keep_bits(eax, component.arguments[1]);
    movzx(eax, byte[rsi + rax]);
    mov(ecx, 7);
    sub(ecx, ctx(component));
    shr(eax, cl);
    and_(eax, 1);
    mov(expected_bit(component), eax);
    mov(edx, match_length(component));
    lea(eax, ptr[rax + rdx * 2]);
    movsx(eax, word[tables_ + offsetof(PredictorTables, match_confidence) + rax * 2]);
  }

  void update_match(const Component& component) {
    const Reg32 length = ecx, position = edx;
    xor_(length, length);
    cmp(bit_, expected_bit(component));
    cmove(length, match_length(component));

    mov(rsi, slots(component));
    mov(position, match_position(component));
    movzx(eax, byte[rsi + position.cvt64()]);
    lea(eax, ptr[bit_.cvt64() + rax * 2]);
    mov(ptr[rsi + position.cvt64()], al);

    Label inside_byte;
    mov(eax, ctx(component));
    inc(eax);
    and_(eax, 7);
    mov(ctx(component), eax);
    jnz(inside_byte);
    finish_match_byte(component, length, position);
    L(inside_byte);
    mov(match_length(component), length);
  }

  // Extends the match, or without one tries the place where this context last occurred.
  void finish_match_byte(const Component& component, const Reg32& length, const Reg32& position) {
    const Reg32 earlier = ebx;
    inc(position);
    keep_bits(position, component.arguments[1]);
    mov(match_position(component), position);
    const Address last_position = last_position_of_context(component, r11);
    mov(earlier, last_position);
    mov(last_position, position);

    Label search, done;
    test(length, length);
    jz(search);
    cmp(length, kMaxMatchLength);
    adc(length, 0);
    jmp(done);

    L(search);
    mov(eax, position);
    sub(eax, earlier);
    mov(match_offset(component), eax);
    jz(done);
    count_equal_bytes_before(position, earlier, component.arguments[1], length);
    L(done);
  }

  // The address depends on rax and `table`.
  Address last_position_of_context(const Component& component, const Reg64& table) {
    mov(eax, context(component));
    keep_bits(eax, component.bits());
    mov(table, entries(component));
    return ptr[table + rax * 4];
  }

  // Walks back from two places in the ring at rsi, adding to `length`.
  void count_equal_bytes_before(const Reg32& one, const Reg32& other, int ring_bits, const Reg32& length) {
    Label next, done;
    L(next);
    for (const Reg32& place : {one, other}) {
      dec(place);
      keep_bits(place, ring_bits);
    }
    movzx(eax, byte[rsi + one.cvt64()]);
    cmp(al, ptr[rsi + other.cvt64()]);
    jne(done, T_SHORT);
    inc(length);
    cmp(length, kMaxMatchLength);
    jb(next);
    L(done);
  }

  // ---- AVG, MIX2 and MIX

  void predict_avg(const Component& component) {
    const auto [j, k, weight, unused1, unused2] = component.arguments;
    output_difference_to_eax(j, k);
    imul(eax, eax, weight);
    sar(eax, 8);
    add(eax, output(k));
  }

  void predict_mix2(const Component& component) {
    const auto [bits, j, k, rate, mask] = component.arguments;
    weight_set_to_ecx(component, mask);
    mov(ctx(component), ecx);
    mov(rsi, weights16(component));
    movzx(ecx, word[rsi + rcx * 2]);
    output_difference_to_eax(j, k);
    imul(eax, ecx);
    sar(eax, 16);
    add(eax, output(k));
  }

  void update_mix2(const Component& component) {
    const auto [bits, j, k, rate, mask] = component.arguments;
    error_to_ecx(component);
    imul(ecx, ecx, rate);
    sar(ecx, 5);
    output_difference_to_eax(j, k);
    imul(eax, ecx);
    shift_rounding(eax, 13);
    mov(rsi, weights16(component));
    mov(edx, ctx(component));
    movzx(ecx, word[rsi + rdx * 2]);
    add(eax, ecx);
    clamp_from_zero(eax, 65535);
    mov(ptr[rsi + rdx * 2], ax);
  }

  // Scalar, because a vector load would have to wait until the outputs just computed have reached the cache.
  void predict_mix(const Component& component) {
    const auto [bits, first, count, rate, mask] = component.arguments;
    weight_set_to_ecx(component, mask);
    imul(ecx, ecx, count);
    mov(ctx(component), ecx);
    mov(rsi, entries(component));
    lea(rsi, ptr[rsi + rcx * 4]);
    xor_(eax, eax);
    for (int i = 0; i < count; ++i) {
      mov(edx, ptr[rsi + i * 4]);
      sar(edx, 8);
      imul(edx, output(first + i));
      add(eax, edx);
    }
    sar(eax, 8);
    clamp_signed(eax, kMaxStretched);
  }

  // SSE2 multiplies only 16-bit halves. An input x has 12 bits and the error e has 20, so their exact product is the
  // sum of two such: x * (e & 15) + (x << 4) * (e >> 4).
  void update_mix(const Component& component) {
    const auto [bits, first, count, rate, mask] = component.arguments;
    const Xmm split_error = xmm0;
    error_to_ecx(component);
    imul(ecx, ecx, rate);
    sar(ecx, 4);
    mov(eax, ecx);
    and_(eax, 15);
    sar(ecx, 4);
    shl(ecx, 16);
    or_(eax, ecx);
    movd(split_error, eax);
    pshufd(split_error, split_error, 0);

    mov(rsi, entries(component));
    mov(ecx, ctx(component));
    lea(rsi, ptr[rsi + rcx * 4]);
    for (int i = 0; i < count; i += kLanes) {
      train_weights(rsi + i * 4, output_place(first + i), std::min(count - i, kLanes), split_error);
    }
  }

  // Lanes beyond `lanes` see an input of 0, which leaves their weights, those of the next set, as they are.
  void train_weights(const RegExp& weights, const RegExp& inputs, int lanes, const Xmm& split_error) {
    const Xmm value = xmm1, other = xmm2;
    movdqu(value, ptr[inputs]);
    pand(value, ptr[rip + low_halves_[lanes - 1]]);
    movdqa(other, value);
    pslld(other, 20);
    por(value, other);
    pmaddwd(value, split_error);
    paddd(value, ptr[rip + rounding_]);
    psrad(value, 13);
    movdqu(other, ptr[weights]);
    paddd(value, other);
    // SSE2 has a minimum and a maximum for floats only, which hold these sums exactly.
    cvtdq2ps(value, value);
    minps(value, ptr[rip + max_weight_]);
    maxps(value, ptr[rip + min_weight_]);
    cvttps2dq(value, value);
    movdqu(ptr[weights], value);
  }

  void emit_vector_constants() {
    const auto define = [this](Label& label, uint32_t value, int lanes) {
      L(label);
      for (int lane = 0; lane < kLanes; ++lane) dd(lane < lanes ? value : 0);
    };
    pad_to_16_bytes();
    define(rounding_, 1 << 12, kLanes);
    define(max_weight_, std::bit_cast<uint32_t>(float{kMaxWeight}), kLanes);
    define(min_weight_, std::bit_cast<uint32_t>(float{~kMaxWeight}), kLanes);
    for (int lanes = 1; lanes <= kLanes; ++lanes) define(low_halves_[lanes - 1], 0xFFFF, lanes);
  }

  void weight_set_to_ecx(const Component& component, int mask) {
    mov(ecx, partial_byte());
    and_(ecx, mask);
    add(ecx, context(component));
    keep_bits(ecx, component.bits());
  }

  void output_difference_to_eax(int j, int k) {
    mov(eax, output(j));
    sub(eax, output(k));
  }

  // ---- Arithmetic

  // In a chain the previous component's output is still there.
  void load_output_to_eax(const Component& component, int input) {
    const bool is_there = input == component.index - 1 && components_[input].type != ComponentType::kConst;
    if (!is_there) mov(eax, output(input));
  }

  void stretch_eax() { movsx(eax, word[tables_ + offsetof(PredictorTables, stretch_table) + rax * 2]); }

  void squash(const Reg32& result, int index) {
    movsxd(result.cvt64(), output(index));
    const size_t middle = offsetof(PredictorTables, squash_table) + (kMaxStretched + 1) * 2;
    movzx(result, word[tables_ + middle + result.cvt64() * 2]);
  }

  void error_to_ecx(const Component& component) {
    squash(eax, component.index);
    mov(ecx, ideal_);
    sub(ecx, eax);
  }

  void shift_rounding(const Reg32& value, int bits) {
    add(value, 1 << (bits - 1));
    sar(value, bits);
  }

  // To -max - 1 .. max, which values seldom leave. Changes ebx.
  void clamp_signed(const Reg32& value, int max) {
    lea(ebx, ptr[value.cvt64() + (max + 1)]);
    cmp(ebx, 2 * max + 1);
    branch_rarely([this](const Label& outside) { ja(outside); },
                  [this, value, max] {
                    sar(value, 31);
                    xor_(value, max);
                  });
  }

  // To 0 .. max. Changes ebx.
  void clamp_from_zero(const Reg32& value, int max) {
    xor_(ebx, ebx);
    test(value, value);
    cmovs(value, ebx);
    mov(ebx, max);
    cmp(value, ebx);
    cmovg(value, ebx);
  }

  // ---- The fields of the state

  Address partial_byte() const { return dword[state_ + offsetof(PredictorState, partial_byte)]; }
  Address nibble_state() const { return dword[state_ + offsetof(PredictorState, nibble_state)]; }
  RegExp output_place(int index) const { return state_ + offsetof(PredictorState, outputs) + index * 4; }
  Address output(int index) const { return dword[output_place(index)]; }
  Address context(const Component& c) const { return dword[state_ + offsetof(PredictorState, contexts) + c.index * 4]; }

  Address field(const Component& c, size_t offset) const {
    return ptr[state_ + offsetof(PredictorState, components) + c.index * sizeof(PredictorComponent) + offset];
  }
  Address entries(const Component& c) const { return field(c, offsetof(PredictorComponent, entries)); }
  Address slots(const Component& c) const { return field(c, offsetof(PredictorComponent, slots)); }
  Address weights16(const Component& c) const { return field(c, offsetof(PredictorComponent, weights16)); }
  Address slot(const Component& c) const { return field(c, offsetof(PredictorComponent, slot)); }
  Address ctx(const Component& c) const { return field(c, offsetof(PredictorComponent, ctx)); }
  Address match_position(const Component& c) const { return field(c, offsetof(PredictorComponent, position)); }
  Address match_length(const Component& c) const { return field(c, offsetof(PredictorComponent, length)); }
  Address match_offset(const Component& c) const { return field(c, offsetof(PredictorComponent, offset)); }
  Address expected_bit(const Component& c) const { return field(c, offsetof(PredictorComponent, expected_bit)); }

  std::vector<Component> components_;
  Label rounding_, max_weight_, min_weight_;
  std::array<Label, kLanes> low_halves_;  // masks for one to four lanes
};

}  // namespace

ExecutableCode compile_to_x86(std::span<const ComponentRecord> components) {
  return PredictorTranslator(components).assemble();
}

}  // namespace engine
