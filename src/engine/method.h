#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace engine {

enum class Transform { kNone, kLz77Bits, kLz77Bytes, kBwt };

// The nine numbers $1 to $9 of an advanced method string.
struct MethodArguments {
  std::array<int, 9> values{};

  // $1: a block and 4096 spare bytes fit in 2^block_bits() bytes.
  int block_exponent() const { return values[0]; }
  int block_bits() const { return block_exponent() + 20; }

  // $2: what is done to the block before it is modelled.
  Transform transform() const { return static_cast<Transform>(values[1] & 3); }
  bool uses_e8e9() const { return values[1] >> 2 == 1; }

  // $3 to $7: how LZ77 looks for matches.
  int min_match() const { return values[2]; }
  int second_order() const { return values[3]; }  // bytes in a second, longer hash; 0 for none
  int depth_bits() const { return values[4]; }    // log2 of the number of candidates tried
  int table_bits() const { return values[5]; }
  int lookahead() const { return values[6]; }
  bool uses_suffix_array() const { return table_bits() > block_bits(); }

  // In blocks above 16 MiB, this many low bits of an offset stand apart in the LZ77 bit codes.
  int offset_low_bits() const { return block_exponent() > 4 ? block_exponent() - 4 : 0; }
};

// A letter that adds to the context model, with its numbers; model_config.h lists the letters.
struct ComponentRequest {
  char letter;
  std::vector<int> numbers;
};

// An advanced method string such as "x4,2,12,0,7,25,1c0,0,511i2": a type character, the arguments, and component
// letters with their numbers. Numbers are separated by ',' or '.', and one that is left out is 0.
struct Method {
  bool stored = false;  // type '0': no model and no transform, whatever follows
  MethodArguments arguments;
  std::vector<ComponentRequest> components;
};

// Throws "invalid method argument" for a number that no int holds.
Method parse_method(std::string_view text);

// Refuses the arguments that the transforms cannot work with, or that no post-processor would undo:
// throws "invalid method argument" or "match length $3 too small".
void check_arguments(const MethodArguments& arguments);

// Takes at most `max_count` separated numbers, and the separator behind the last, off the front of `text`.
std::vector<int> take_numbers(std::string_view& text, size_t max_count);

}  // namespace engine
