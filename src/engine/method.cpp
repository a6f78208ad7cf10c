/*
 * Splits an advanced method string into its arguments and component requests, and tests the
 * arguments separately. The helpers share one string_view and strip from its front what they have
 * read, so each starts where the last one stopped. Parsing refuses only numbers that are too large
 * for an int. Ranges and combinations are left to check_arguments, which has to run before a
 * transform relies on them.
 */
#include "engine/method.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/error.h"

namespace engine {
namespace {

constexpr int kMaxBlockExponent = 12;  // positions are 32 bits
constexpr int kMaxShift = 31;

[[noreturn]] void refuse_argument() { throw_engine_error("invalid method argument"); }

bool starts_with_digit(std::string_view text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

bool take_separator(std::string_view& text) {
  if (!text.starts_with(',') && !text.starts_with('.')) return false;
  text.remove_prefix(1);
  return true;
}

// Without a leading digit this takes nothing and returns 0, which is how "4,,7" becomes 4, 0, 7.
int take_number(std::string_view& text) {
  int64_t number = 0;
  for (; starts_with_digit(text); text.remove_prefix(1)) {
    number = 10 * number + (text[0] - '0');
    // Testing after each digit keeps `number` far from overflowing 64 bits, however long the
    // digits run.
    if (number > INT_MAX) refuse_argument();
  }
  return static_cast<int>(number);
}

void check_lz77_arguments(const MethodArguments& arguments) {
  if (!arguments.uses_suffix_array()) {
    // Both limits keep MatchTableLayout's masks valid: a bucket wider than the table would lead to
    // slots outside it. With $1 = 12, 32 table bits still mean a hash table, hence the first test.
    if (arguments.table_bits() > kMaxShift || arguments.depth_bits() > arguments.table_bits()) refuse_argument();
  }
  const int shortest_code = arguments.transform() == Transform::kLz77Bits ? 4 : 1;
  if (arguments.min_match() < shortest_code) throw_engine_error("match length $3 too small");
}

}  // namespace

std::vector<int> take_numbers(std::string_view& text, size_t max_count) {
  std::vector<int> numbers;
  do {
    numbers.push_back(take_number(text));
  } while (take_separator(text) && numbers.size() < max_count);
  return numbers;
}

Method parse_method(std::string_view text) {
  Method method;
  method.stored = text.starts_with('0');
  if (!text.empty()) text.remove_prefix(1);
  std::ranges::copy(take_numbers(text, method.arguments.values.size()), method.arguments.values.begin());
  while (!text.empty()) {
    ComponentRequest& request = method.components.emplace_back(ComponentRequest{text[0], {}});
    text.remove_prefix(1);
    if (starts_with_digit(text)) request.numbers = take_numbers(text, SIZE_MAX);
  }
  return method;
}

void check_arguments(const MethodArguments& arguments) {
  if (arguments.block_exponent() > kMaxBlockExponent) refuse_argument();
  if (arguments.transform() == Transform::kNone) return;
  if (arguments.values[1] > 7 || arguments.depth_bits() > kMaxShift) refuse_argument();
  if (arguments.transform() != Transform::kBwt) check_lz77_arguments(arguments);
}

}  // namespace engine
