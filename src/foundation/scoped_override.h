#pragma once

#include <type_traits>
#include <utility>

// Gives a variable another value until the end of the scope: `const ScopedOverride quiet(g_silent, true);`
template <typename T>
class [[nodiscard]] ScopedOverride {
 public:
  ScopedOverride(T& variable, std::type_identity_t<T> value)
      : variable_(variable), saved_(std::exchange(variable, std::move(value))) {}
  ~ScopedOverride() { variable_ = std::move(saved_); }
  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  T& variable_;
  T saved_;
};
