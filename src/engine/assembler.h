#pragma once

#include <xbyak/xbyak.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "engine/executable_code.h"

namespace engine {

// The base of the two translators: assembles into a growing buffer of ordinary memory. The code must be
// position-independent, because it runs from a copy. Xbyak is slow to compile, so only they include this header.
class Assembler : protected Xbyak::CodeGenerator {
 public:
  ExecutableCode assemble() {
    try {
      emit();
      for (const auto& emit_rare_path : rare_paths_) emit_rare_path();
      ready();
    } catch (const Xbyak::Error&) {
      throw_engine_error("run JIT failed");
    }
    return ExecutableCode({getCode(), getSize()});
  }

 protected:
  Assembler() : CodeGenerator(kFirstBufferSize, Xbyak::AutoGrow, &plain_memory()) { setDefaultJmpNEAR(true); }

  virtual void emit() = 0;

  // A label that lives as long as the assembler.
  Xbyak::Label& new_label() { return labels_.emplace_back(); }

  // Emits a conditional jump that is seldom taken. Its target runs `body`, placed behind the main code, and comes back.
  void branch_rarely(const std::function<void(const Xbyak::Label&)>& emit_jump, std::function<void()> body) {
    Xbyak::Label& start = new_label();
    Xbyak::Label& resume = new_label();
    emit_jump(start);
    L(resume);
    rare_paths_.emplace_back([this, &start, &resume, body = std::move(body)] {
      L(start);
      body();
      jmp(resume);
    });
  }

  // Xbyak's align() goes by the address of its buffer, not by the offset in the code.
  void pad_to_16_bytes() {
    while (getSize() % 16 != 0) int3();
  }

  // Keeps the low `bits` bits.
  void keep_bits(const Xbyak::Reg32& reg, int bits) {
    if (bits < 32) and_(reg, (uint32_t{1} << bits) - 1);
  }

 private:
  static constexpr size_t kFirstBufferSize = 8192;

  struct PlainMemory final : Xbyak::Allocator {
    uint8_t* alloc(size_t size) override { return new uint8_t[size]; }
    void free(uint8_t* bytes) override { delete[] bytes; }
    bool useProtect() const override { return false; }
  };
  static PlainMemory& plain_memory() {
    static PlainMemory allocator;
    return allocator;
  }

  std::deque<Xbyak::Label> labels_;
  std::vector<std::function<void()>> rare_paths_;
};

}  // namespace engine
