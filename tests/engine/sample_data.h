#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <span>
#include <string>

// Blocks of several kinds. All but the executable are the same on every machine.
namespace engine {

inline std::span<uint8_t> as_block(std::string& bytes) {
  return {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()};
}

inline std::string random_bytes(size_t size) {
  std::mt19937 random(1);
  std::string bytes(size, 0);
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Words, with whole passages repeated now and then.
inline std::string sample_text(size_t size) {
  const char* const words[] = {"the ", "archive ", "keeps ", "every ", "version ", "of ", "a ", "file", ".\n", ", "};
  std::mt19937 random(2);
  std::string text;
  while (text.size() < size) {
    text += random() % 8 == 0 ? std::to_string(random() % 1000) : words[random() % std::size(words)];
    if (random() % 64 != 0) continue;
    const size_t start = random() % text.size();
    text += text.substr(start, random() % 400);
  }
  return text.substr(0, size);
}

// Calls and jumps packed so closely that their operands overlap.
inline std::string dense_calls(size_t size) {
  std::string bytes = random_bytes(size);
  for (char& byte : bytes) byte = "\xE8\xE9\x00\xFF"[byte & 3];
  return bytes;
}

// The ELF header of this program, and machine code from further in.
inline std::string sample_executable(size_t size) {
  std::ifstream program("/proc/self/exe", std::ios::binary);
  std::string bytes(size, 0);
  program.read(bytes.data(), size / 4);
  program.seekg(400'000).read(bytes.data() + size / 4, size - size / 4);
  return bytes;
}

}  // namespace engine
