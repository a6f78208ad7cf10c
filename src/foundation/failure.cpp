#include "foundation/failure.h"

#include "engine/error.h"
#include "foundation/console.h"

namespace {

constexpr std::string_view kOutOfMemory = "Out of memory";

}  // namespace

OutOfMemory::OutOfMemory(std::string_view task) : text_(std::string(kOutOfMemory) + " " + std::string(task)) {}

std::string failure_text(const std::exception& error) {
  const bool names_only_its_type =
      dynamic_cast<const std::bad_alloc*>(&error) != nullptr && dynamic_cast<const OutOfMemory*>(&error) == nullptr;
  return names_only_its_type ? std::string(kOutOfMemory) : error.what();
}

void report_failure(const std::exception& error) {
  const std::string text = failure_text(error);
  engine::set_last_error_text(text);
  print_notice("23013: kelvarium error: %s\n", text.c_str());
}
