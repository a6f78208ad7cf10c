#pragma once

namespace engine {

// The optional instructions that this processor and its operating system offer. The program is built for baseline
// x86-64, so code that uses one of them asks here first.
struct CpuFeatures {
  bool sse42 = false;   // with SSSE3 and SSE4.1, which each of the next three implies too
  bool pclmul = false;  // carry-less multiplication
  bool aes = false;     // AES-NI
  bool sha = false;     // SHA-NI
  bool avx2 = false;
};

const CpuFeatures& cpu_features();

// Which implementation of an algorithm to run. Both give the same results; tests ask for the portable one.
enum class CodePath { kFastest, kPortable };

}  // namespace engine
