/*
 * Copies machine code into an anonymous mapping that is writable at first, then switches it to
 * read and execute; a refusal of either step ends in the same error.
 */
#include "engine/executable_code.h"

#include <sys/mman.h>

#include <cstring>
#include <string>

#include "engine/error.h"

namespace engine {
namespace {

[[noreturn]] void throw_mapping_failure(size_t size) {
  std::string digits = std::to_string(size);
  // Puts a dot between groups of three digits, from the right: 1234567 becomes 1234.567, then
  // 1.234.567.
  for (size_t group = digits.size(); group > 3;) digits.insert(group -= 3, ".");
  throw_engine_error(" 2249: allocx failed for " + digits + " (maybe non-Intel CPU? try compiling with -DNOJIT)");
}

}  // namespace

ExecutableCode::ExecutableCode(std::span<const uint8_t> code) : mapping_(allocx(code.size())) {
  std::memcpy(mapping_.get(), code.data(), code.size());
  // mapping_ already owns the pages here, so a throw from the constructor still unmaps them.
  if (mprotect(mapping_.get(), code.size(), PROT_READ | PROT_EXEC) != 0) throw_mapping_failure(code.size());
}

ExecutableCode::Mapping ExecutableCode::allocx(size_t size) {
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw_mapping_failure(size);
  return {static_cast<uint8_t*>(mapping), Unmap{size}};
}

void ExecutableCode::Unmap::operator()(uint8_t* mapping) const { munmap(mapping, size); }

}  // namespace engine
