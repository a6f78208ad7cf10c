/*
 * Keeps one process-wide error text behind a mutex and turns messages into exceptions, storing the
 * text before it throws.
 */
#include "engine/error.h"

#include <mutex>
#include <new>
#include <stdexcept>

namespace engine {
namespace {

std::mutex last_error_mutex;
std::string g_exec_text;

}  // namespace

void set_last_error_text(std::string_view text) {
  const std::lock_guard lock(last_error_mutex);
  g_exec_text = text;
}

std::string last_error_text() {
  const std::lock_guard lock(last_error_mutex);
  return g_exec_text;
}

void throw_engine_error(std::string_view text) {
  set_last_error_text(text);
  // Leaving out the first letter matches both "Out of memory" and "out of memory".
  if (text.find("ut of memory") != std::string_view::npos) throw std::bad_alloc();
  throw std::runtime_error(std::string(text));
}

}  // namespace engine
