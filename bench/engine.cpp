// The engine's speed on one core, in CPU time.
//
//   bench_engine crypto    bytes per second of SHA-1, SHA-256 and AES-256-CTR; bench/engine.sh sets them beside
//   OpenSSL's bench_engine FILE      each method level on the first block of FILE

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/aes_ctr.h"
#include "engine/block_decompressor.h"
#include "engine/compress_block.h"
#include "engine/key_derivation.h"
#include "engine/sha1.h"
#include "engine/sha256.h"

namespace {

// A shorter FILE is measured at its own length; a longer one is cut after 16,773,120 bytes.
constexpr size_t kDataBlockSize = (16 << 20) - 4096;
constexpr size_t kIndexBlockSize = 16'000;

// Repeats `work`, which handles `size` bytes, for about a second.
template <typename Work>
double bytes_per_second(size_t size, Work work) {
  const std::clock_t start = std::clock();
  // `done` starts at one run's size because the clock is read after the work. So at least one run
  // is counted, and the division never sees less than a second.
  for (size_t done = size;; done += size) {
    work();
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (seconds >= 1) return static_cast<double>(done) / seconds;
  }
}

void measure_cryptography() {
  std::string bytes(1 << 20, 'x');
  const engine::AesCtr cipher(engine::Key{});
  std::printf("sha1 %.0f\n", bytes_per_second(bytes.size(), [&] { engine::SHA1::of(bytes); }));
  std::printf("sha256 %.0f\n", bytes_per_second(bytes.size(), [&] { engine::SHA256::of(bytes); }));
  std::printf("aes-256-ctr %.0f\n",
              bytes_per_second(bytes.size(), [&] { cipher.xor_keystream(bytes.data(), bytes.size(), 0); }));
}

// Rewinding the packed block and emptying the output lets the same pair serve every repetition.
// The name and comment of the segment must be passed before its data can be unpacked.
void decompress(engine::StringBuffer& block, engine::StringBuffer& out) {
  block.rewind();
  out.truncate(0);
  engine::BlockDecompressor decompressor(&block);
  decompressor.find_block();
  decompressor.skip_segment_name();
  decompressor.skip_segment_comment();
  decompressor.set_output(&out);
  decompressor.decompress();
}

// The last repetition of the first measurement leaves its packed block for the second. Refilling
// `plain` is part of the timed work.
void measure_method(const char* label, const char* method, std::string_view data) {
  engine::StringBuffer plain, block;
  const double in_speed = bytes_per_second(data.size(), [&] {
    plain.truncate(0);
    plain.write(data);
    block.truncate(0);
    engine::compress_block(plain, block, method);
  });
  // Both speeds count unpacked bytes, so levels compare directly whatever their ratio.
  const double out_speed = bytes_per_second(data.size(), [&] { decompress(block, plain); });
  // `plain` now holds what the last repetition unpacked, and the comparison is outside the timing.
  if (plain.view() != data) throw std::runtime_error(std::string(label) + " did not restore the data");
  std::printf("%-12s %10zu %10zu %9.1f %9.1f\n", label, data.size(), block.size(), in_speed / 1e6, out_speed / 1e6);
}

void measure_levels(const char* path) {
  std::string data(kDataBlockSize, 0);
  // A file that cannot be opened yields a count of 0, and so ends in the error below, like an
  // empty one.
  data.resize(std::ifstream(path, std::ios::binary).read(data.data(), kDataBlockSize).gcount());
  if (data.empty()) throw std::runtime_error(std::string("nothing to read in ") + path);

  std::printf("%-12s %10s %10s %9s %9s\n", "level", "bytes", "packed", "MB/s in", "MB/s out");
  // The temporary string lives until the call returns, so the view of it stays valid.
  measure_method("1, as index", "1", data.substr(0, kIndexBlockSize));
  for (const char* level : {"0", "1", "2", "3", "4", "5"}) measure_method(level, level, data);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 2) throw std::runtime_error("usage: bench_engine crypto | FILE");
  // The word is compared before it is taken as a path: a file named crypto must be given as
  // ./crypto.
  std::string_view(argv[1]) == "crypto" ? measure_cryptography() : measure_levels(argv[1]);
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 2;
}
