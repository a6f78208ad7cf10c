/*
 * Queries the processor on the first call and returns the same object from then on. The compiler's
 * builtins answer for everything except SHA, whose bit is read from CPUID directly.
 */
#include "engine/cpu_features.h"

#include <cpuid.h>

namespace engine {
namespace {

bool has_sha_instructions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // The call returns 0 if the processor lacks leaf 7, and ebx is then not consulted.
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0 && (ebx & bit_SHA) != 0;
}

CpuFeatures detect_features() {
  __builtin_cpu_init();
  CpuFeatures features;
  features.sse42 =
      __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2");
  features.pclmul = features.sse42 && __builtin_cpu_supports("pclmul");
  features.aes = features.sse42 && __builtin_cpu_supports("aes");
  features.sha = features.sse42 && has_sha_instructions();
  features.avx2 = __builtin_cpu_supports("avx2");
  return features;
}

}  // namespace

const CpuFeatures& cpu_features() {
  static const CpuFeatures features = detect_features();
  return features;
}

}  // namespace engine
