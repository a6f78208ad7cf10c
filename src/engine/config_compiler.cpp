/*
 * Compiles the configuration in one pass, pulling tokens from a scanner and appending bytes to the
 * model header and the programs as it goes. ConfigCompiler reads the components and then hands
 * each program to a ProgramCompiler that shares its scanner, so the calls must follow the order of
 * the text. Structures turn into jumps: a forward jump is emitted with an empty target and patched
 * when its end is reached, while a backward jump knows its target at once.
 */
#include "engine/config_compiler.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/bytecode.h"
#include "engine/config_scanner.h"
#include "engine/error.h"

namespace engine {
namespace {

std::optional<int> find_opcode(std::string_view word) {
  static const auto opcodes = [] {
    std::unordered_map<std::string_view, int> by_name;
    // Undefined opcodes share the empty name, of which emplace keeps the first. A token has at
    // least one character, so that entry is never found.
    for (int op = 0; op < 256; ++op) by_name.emplace(opcode_name(op), op);
    return by_name;
  }();
  const auto found = opcodes.find(word);
  return found == opcodes.end() ? std::nullopt : std::optional(found->second);
}

// The program positions of the structures that are still open.
class OpenPositions {
 public:
  void push(int position) {
    // IFs and DOs are kept on separate stacks, so each kind has this limit for itself.
    if (positions_.size() == kMaxDepth) throw_engine_error("IF or DO nested too deep");
    positions_.push_back(position);
  }

  int pop() {
    if (positions_.empty()) throw_engine_error("unmatched IF or DO");
    const int position = positions_.back();
    positions_.pop_back();
    return position;
  }

 private:
  static constexpr size_t kMaxDepth = 1000;
  std::vector<int> positions_;
};

// Compiles one HCOMP or PCOMP program.
class ProgramCompiler {
 public:
  // Positions and long jump targets are indices into `code`, which must therefore be empty at the
  // start.
  ProgramCompiler(ConfigScanner& scanner, Program& code, size_t max_length)
      : scanner_(scanner), code_(code), max_length_(max_length) {}

  // Returns the word that ended the program: "post", "pcomp" or "end".
  std::string compile_program() {
    for (;;) {
      std::string word = scanner_.read_word();
      const bool is_last = word == "post" || word == "pcomp" || word == "end";
      if (is_last) {
        // A 0 byte closes every program and counts towards its length.
        emit({0});
      } else if (const std::optional<int> op = find_opcode(word)) {
        compile_instruction(*op);
      } else {
        compile_control_word(word);
      }
      // Tested after each word, so a program exceeds the limit by a few bytes at most before the
      // error.
      if (code_.size() > max_length_) scanner_.syntax_error("program too big");
      if (is_last) return word;
    }
  }

 private:
  static constexpr int kMaxDistance = 127;

  static int opposite(int branch) { return branch == opcode::kJumpIfTrue ? opcode::kJumpIfFalse : opcode::kJumpIfTrue; }

  int here() const { return static_cast<int>(code_.size()); }

  void emit(std::initializer_list<int> bytes) {
    // The cast keeps the low eight bits, which stores a negative distance in two's complement: -32
    // becomes 224.
    for (const int byte : bytes) code_.push_back(static_cast<uint8_t>(byte));
  }

  // A long jump that is taken when `jump` (jt, jf or jmp) would be.
  void emit_long(int jump, int target) {
    // The long jump itself is unconditional, so the opposite short branch hops over its three
    // bytes. A long jf becomes 39 3 255 and then the target, low byte first.
    if (jump != opcode::kJump) emit({opposite(jump), instruction_length(opcode::kLongJump)});
    emit({opcode::kLongJump, target & 255, target >> 8});
  }

  void compile_instruction(int op) {
    // The long jump has an absolute two-byte target, unlike the short ones, so it can't take the
    // path below.
    if (op == opcode::kLongJump) return emit_long(opcode::kJump, scanner_.read_number(0, 65535));
    emit({op});
    if (is_relative_jump(op)) {
      emit({scanner_.read_number(-128, 127)});
    } else if (instruction_length(op) == 2) {
      emit({scanner_.read_number(0, 255)});
    }
  }

  void compile_control_word(std::string_view word) {
    // The body follows the jump, so the jump must be taken when the body is to be skipped: "if"
    // emits jf, and "ifnot" emits jt.
    if (word == "if" || word == "ifl") return open_ifs_.push(jump_forward(opcode::kJumpIfFalse, word == "ifl"));
    if (word == "ifnot" || word == "ifnotl") return open_ifs_.push(jump_forward(opcode::kJumpIfTrue, word == "ifnotl"));
    if (word == "else" || word == "elsel") return compile_else(word == "elsel");
    if (word == "endif") return land_here(open_ifs_.pop(), "IF too big, try IFL, IFNOTL, ELSEL\n");
    if (word == "do") return open_dos_.push(here());
    if (word == "while") return jump_back(opcode::kJumpIfTrue);
    if (word == "until") return jump_back(opcode::kJumpIfFalse);
    if (word == "forever") return jump_back(opcode::kJump);
    if (word != ";") scanner_.syntax_error("unexpected");
  }

  void compile_else(bool is_long) {
    const int condition = open_ifs_.pop();
    // The jump over the else part is emitted before the condition lands, so that a false condition
    // arrives behind it. With jf at 10 and a body of three bytes, jmp stands at 15 and jf gets the
    // distance 17 - 12 = 5.
    open_ifs_.push(jump_forward(opcode::kJump, is_long));
    land_here(condition, "IF too big, try IFL, IFNOTL");
  }

  // Emits a jump whose target is not known yet, and returns its position.
  int jump_forward(int jump, bool is_long) {
    is_long ? emit_long(jump, 0) : emit({jump, 0});
    // Of a long conditional jump this is the position of the long jump, not of the branch before
    // it, because that is where the target gets patched. Emitted at 10, the five bytes end at 15
    // and the result is 12.
    return here() - instruction_length(is_long ? opcode::kLongJump : jump);
  }

  void land_here(int jump_position, std::string_view too_far) {
    // The opcode already in place tells which form was emitted, so the stack needs to hold
    // positions only.
    if (code_[jump_position] == opcode::kLongJump) {
      code_[jump_position + 1] = static_cast<uint8_t>(here());
      code_[jump_position + 2] = static_cast<uint8_t>(here() >> 8);
      return;
    }
    // A short distance counts from the byte behind the two-byte jump.
    const int distance = here() - (jump_position + 2);
    if (distance > kMaxDistance) scanner_.syntax_error(too_far);
    code_[jump_position + 1] = static_cast<uint8_t>(distance);
  }

  void jump_back(int jump) {
    const int target = open_dos_.pop();
    // A loop that starts at 20 and ends with a jump at 50 gets 20 - 52 = -32. One too far back for
    // a short jump takes the long form without the text asking for it, since the distance is known
    // here.
    const int distance = target - (here() + 2);
    distance >= -kMaxDistance ? emit({jump, distance}) : emit_long(jump, target);
  }

  ConfigScanner& scanner_;
  Program& code_;
  const size_t max_length_;
  OpenPositions open_ifs_;
  OpenPositions open_dos_;
};

class ConfigCompiler {
 public:
  ConfigCompiler(std::string_view text, std::span<const int> arguments) : scanner_(text, arguments) {}

  // For a temporary only, because the result is moved out of the compiler.
  CompiledConfig compile() && {
    compile_components();
    scanner_.expect_keyword("hcomp");
    // The components must be complete by now, as their size reduces the room left for the program.
    const std::string last_word = compile_program(config_.model.hcomp, config_.model);
    if (last_word == "post") {
      scanner_.read_number(0, 0);
      scanner_.expect_keyword("end");
    } else if (last_word == "pcomp") {
      config_.pcomp_command = scanner_.read_command();
      // Measured against an empty header, so the size of the model doesn't reduce the room of the
      // post-processor.
      if (compile_program(config_.pcomp, ModelHeader{}) != "end") scanner_.syntax_error("expected END");
    }
    return std::move(config_);
  }

 private:
  uint8_t read_byte() { return static_cast<uint8_t>(scanner_.read_number(0, 255)); }

  void compile_components() {
    ModelHeader& model = config_.model;
    scanner_.expect_keyword("comp");
    for (uint8_t* field : {&model.hh, &model.hm, &model.ph, &model.pm}) *field = read_byte();
    const int count = read_byte();
    for (int index = 0; index < count; ++index) {
      // The written index must equal the running one, from 0 upwards; any other number is an
      // error.
      scanner_.read_number(index, index);
      ComponentRecord record{read_component_type()};
      // The record's length includes the type byte, which has been read already.
      for (int i = 0; i < record.length() - 1; ++i) record.arguments[i] = read_byte();
      model.components.push_back(record);
    }
  }

  ComponentType read_component_type() {
    const std::string word = scanner_.read_word();
    // Valid types are numbered without a gap from 1, and the first invalid one has the length 0,
    // which ends the search.
    for (uint8_t type = 1; component_length(type) > 0; ++type) {
      if (word == component_name(type)) return static_cast<ComponentType>(type);
    }
    scanner_.syntax_error("unexpected");
  }

  // The program must fit into one header together with `rest_of_header`.
  std::string compile_program(Program& code, const ModelHeader& rest_of_header) {
    return ProgramCompiler(scanner_, code, ModelHeader::kMaxSize - rest_of_header.hsize()).compile_program();
  }

  ConfigScanner scanner_;
  CompiledConfig config_;
};

}  // namespace

CompiledConfig compile_config(std::string_view text, std::span<const int> arguments) {
  return ConfigCompiler(text, arguments).compile();
}

}  // namespace engine
