#include "foundation/failure.h"

#include <algorithm>

#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace {

constexpr std::string_view kOutOfMemory = "Out of memory";

}  // namespace

OutOfMemory::OutOfMemory(std::string_view task) : text_(std::string(kOutOfMemory) + " " + std::string(task)) {}

std::string failure_text(const std::exception& error) {
  const bool names_only_its_type =
      dynamic_cast<const std::bad_alloc*>(&error) != nullptr && dynamic_cast<const OutOfMemory*>(&error) == nullptr;
  return names_only_its_type ? std::string(kOutOfMemory) : error.what();
}

std::string failure_line(const std::string& text) {
  // A text of its own number keeps it, where the screen drops it unless -debug is given.
  constexpr size_t kNumbered = 7;  // "NNNNN: "
  const bool numbered = text.size() > kNumbered && text[5] == ':' && text[6] == ' ' &&
                        std::all_of(text.begin(), text.begin() + 5, is_digit);
  return numbered ? text.substr(0, 5) + ": kelvarium error: " + text.substr(kNumbered) + '\n'
                  : "23013: kelvarium error: " + text + '\n';
}

void report_failure(const std::exception& error) {
  const std::string text = failure_text(error);
  engine::set_last_error_text(text);
  print_notice("%s", failure_line(text).c_str());
}
