// Whole-file hashing on one core beside other tools, in CPU time. A ratio above 1 means that we are faster.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/file.h"
#include "hash/file_hash.h"

namespace {

// This is 268,435,456 bytes, a whole number of 64-bit words, as main() fills the file from such
// words.
constexpr size_t kFileSize = 256 << 20;
// The best run counts, so one slowed by a cold file cache or other load does not spoil the result.
constexpr int kRepeats = 3;

struct Contest {
  int type;
  const char* peer;  // null: there is none
};
constexpr Contest kContests[] = {
    {kHashCrc32, "rhash --crc32"},
    {kHashCrc32C, "rhash --crc32c"},
    {kHashXxh64, "xxhsum -q -H1"},
    {kHashXxh3, "xxhsum -q -H2"},
    {kHashSha1, "openssl sha1"},
    {kHashSha256, "openssl sha256"},
    {kHashBlake3, "b3sum --num-threads 1"},
    {kHashMd5, "rhash --md5"},
    {kHashSha3, "rhash --sha3-256"},
    {kHashWhirlpool, "rhash --whirlpool"},
    {kHashHighway64, nullptr},
    {kHashWyhash, nullptr},
    {kHashNilsimsa, nullptr},
    {kHashEntropy, nullptr},
};

// User and system time are added, so reading the file counts as well as hashing it. For
// RUSAGE_CHILDREN the system only includes children that have ended and been waited for, which
// std::system has done when it returns.
double cpu_seconds(int whose) {
  rusage usage;
  getrusage(whose, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The best of a few runs, in MB/s; 0 when the work fails.
template <typename Work>
double speed_of(int whose, Work work) {
  double best = 0;
  for (int run = 0; run < kRepeats; ++run) {
    const double start = cpu_seconds(whose);
    // One failed run voids the earlier ones too.
    if (!work()) return 0;
    best = std::max(best, kFileSize / 1e6 / (cpu_seconds(whose) - start));
  }
  return best;
}

void run_contest(const Contest& contest, const std::string& path) {
  const tamlo_do_hash hasher = tamlo_do_hash::from_id(contest.type);
  // An empty digest counts as failure.
  const double ours = speed_of(RUSAGE_SELF, [&] { return !filehash(hasher, path).digest.empty(); });
  std::printf("%-10s %7.0f MB/s", hasher.name().c_str(), ours);
  if (contest.peer) {
    // The shell fills in SAMPLE inside quotes, so spaces in the path do not split it. The shell's
    // own start is part of the peer's time.
    const std::string command = std::string(contest.peer) + " \"$SAMPLE\" >/dev/null";
    const double theirs = speed_of(RUSAGE_CHILDREN, [&] { return std::system(command.c_str()) == 0; });
    // A peer that is missing or fails has speed 0, and the line ends with our speed alone. With
    // 900 MB/s against 600 it shows 1.50.
    if (theirs > 0) std::printf("  %5.2f x %s", ours / theirs, contest.peer);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  std::vector<uint64_t> words(kFileSize / sizeof(uint64_t));
  // The generator has its default seed, so every run hashes the same bytes.
  std::ranges::generate(words, std::mt19937_64());
  TemporaryFile sample;
  sample.file().write(words.data(), kFileSize);
  // The peers' shells inherit this, so it must be set before the first contest.
  setenv("SAMPLE", sample.path().c_str(), 1);
  for (const Contest& contest : kContests) run_contest(contest, sample.path());
}
