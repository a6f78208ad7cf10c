/*
 * Prints a block's model as configuration text: the component section, then the hcomp program and,
 * when there is one, the pcomp program. print_block_config goes through the header from front to
 * back, and the position where print_components stops tells it where hcomp begins. A program is
 * decoded whole before any of it is printed, because a later jump may lead back to an instruction
 * that then has to begin a line.
 */
#include "inspect/model_listing.h"

#include <cstdint>
#include <set>
#include <vector>

#include "engine/bytecode.h"
#include "foundation/console.h"

namespace inspect {
namespace {

constexpr size_t kFirstComponent = 7;  // behind the size, the four array sizes and the number of components
constexpr int kInstructionsPerLine = 9;

// Bytes beyond the end are 0, so that a program may stop in the middle of an instruction.
uint8_t byte_at(std::string_view bytes, size_t position) {
  return position < bytes.size() ? static_cast<uint8_t>(bytes[position]) : 0;
}

struct Instruction {
  int position = 0;
  uint8_t op = 0;
  int operand = 0;  // signed for a relative jump

  bool is_jump() const { return op == engine::opcode::kLongJump || engine::is_relative_jump(op); }
  // A relative jump counts from behind its two bytes and wraps at 16 bits: at position 10 an
  // operand of -4 leads to 8.
  int target() const { return op == engine::opcode::kLongJump ? operand : (position + 2 + operand) & 0xFFFF; }
};

std::vector<Instruction> decode(std::string_view program) {
  std::vector<Instruction> instructions;
  // The step runs after the body, so back() is the instruction just appended and the list is not
  // empty.
  for (size_t at = 0; at < program.size(); at += engine::instruction_length(instructions.back().op)) {
    const uint8_t op = byte_at(program, at);
    int operand = byte_at(program, at + 1);
    // The low byte comes first: operand bytes 5 and 1 make 5 + 256 = 261.
    if (op == engine::opcode::kLongJump) operand += byte_at(program, at + 2) << 8;
    if (engine::is_relative_jump(op)) operand = static_cast<int8_t>(operand);
    instructions.push_back({static_cast<int>(at), op, operand});
  }
  return instructions;
}

void print_instruction(const Instruction& instruction) {
  print_message(" %s", std::string(engine::opcode_name(instruction.op)).c_str());
  if (engine::instruction_length(instruction.op) > 1) print_message(" %d", instruction.operand);
  if (engine::is_relative_jump(instruction.op)) print_message(" (to %d)", instruction.target());
}

// The program comes with its end byte. Each jump target begins a line, labelled with its position.
void print_zpaql(std::string_view program) {
  const std::vector<Instruction> instructions = decode(program.substr(0, program.size() - 1));
  std::set<int> targets;
  for (const Instruction& instruction : instructions) {
    if (instruction.is_jump()) targets.insert(instruction.target());
  }
  int on_line = 0;
  for (const Instruction& instruction : instructions) {
    const bool is_target = targets.contains(instruction.position);
    // A target breaks even a line that is not full. Testing on_line > 0 avoids a blank line when
    // the target comes first anyway.
    if (on_line == kInstructionsPerLine || (is_target && on_line > 0)) {
      print_message("\n");
      on_line = 0;
    }
    if (is_target) print_message(" (%d)", instruction.position);
    print_instruction(instruction);
    ++on_line;
  }
  if (on_line > 0) print_message("\n");
}

// Returns the position of the byte that ends the components.
size_t print_components(std::string_view header) {
  size_t at = kFirstComponent;
  for (int number = 0; number < byte_at(header, kFirstComponent - 1); ++number) {
    const uint8_t type = byte_at(header, at);
    const size_t end = at + engine::component_length(type);
    // The loop below steps over the type byte before its first test, so it prints the arguments
    // only and leaves the position on the next component.
    print_message("90179:  %d %s", number, std::string(engine::component_name(type)).c_str());
    while (++at < end) print_message(" %d", byte_at(header, at));
    print_message("\n");
  }
  return at;
}

}  // namespace

void print_block_config(std::string_view header, std::string_view pcomp) {
  print_message("\n");
  print_message("90174: comp %d %d %d %d %d\n", byte_at(header, 2), byte_at(header, 3), byte_at(header, 4),
                byte_at(header, 5), byte_at(header, 6));
  // Steps over the byte that ends the components.
  const size_t hcomp = print_components(header) + 1;
  print_message("90091: hcomp\n");
  if (hcomp < header.size()) print_zpaql(header.substr(hcomp));
  if (pcomp.empty()) return print_message("90100: post 0 end\n");
  print_message("90095: pcomp ;\n");
  print_zpaql(pcomp);
  print_message("90027: end\n");
}

}  // namespace inspect
