// b: how fast this machine hashes memory, and how that compares with some known processors.

#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "cli/archiver.h"
#include "engine/array.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/pseudorandom.h"
#include "foundation/system.h"
#include "foundation/text.h"
#include "foundation/work_queue.h"
#include "hash/hasher.h"

namespace {

constexpr HashType kAlgorithms[] = {kHashXxh64, kHashXxh3,     kHashSha1,     kHashSha256,    kHashBlake3,
                                    kHashCrc32, kHashCrc32C,   kHashWyhash,   kHashWhirlpool, kHashMd5,
                                    kHashSha3,  kHashNilsimsa, kHashHighway64};
// Must equal the number of kAlgorithms that counts_for_index accepts, here 13 less 2, because
// run_in_turn divides their summed speed by it.
constexpr int kIndexedAlgorithms = 11;
constexpr bool counts_for_index(HashType type) { return type != kHashBlake3 && type != kHashHighway64; }

struct ReferenceMachine {
  const char* model;  // physical or virtual, and its cores
  // Both figures are in the unit of `raw` in print_index: millions of bytes per second, summed
  // over the threads here, averaged over the indexed algorithms in the next field.
  float multithread;
  float single_thread;
};

constexpr ReferenceMachine kReferenceMachines[] = {
    {"AL314 (A15) 1.7G (phy)  2", 51, 355},    {"Atom N2800       (phy)  4", 113, 407},
    {"Xeon E3 1245 V2  (vir)  4", 819, 2415},  {"Celeron N5105    (phy)  4", 18479, 1818},
    {"i5-6200U         (phy)  2", 352, 1903},  {"Xeon E5 2620 V4  (phy)  8", 1520, 1848},
    {"Xeon E5 2630 V4  (phy) 10", 1596, 1552}, {"Xeon D-1541      (vir)  8", 1619, 2031},
    {"i5-3570          (phy)  4", 852, 2956},  {"i7-4790K         (phy)  4", 1700, 3265},
    {"i7-8700K         (phy)  6", 1836, 3358}, {"AMD-Ryzen 7 3700X(phy)  8", 2066, 3256},
    {"i9-9900K         (phy)  8", 2639, 3831}, {"i9-10900         (phy) 10", 3049, 3705},
    {"AMD-3950X        (phy) 16", 4677, 4160}, {"AMD-5950X        (phy) 16", 5843, 4798},
    {"i9-12900KS 56400 (phy) 16", 6928, 5403}, {"AMD-7950X3D      (phy) 16", 7733, 5517},
};

constexpr int64_t kBytesPerIndexPoint = 1'000'000;
constexpr size_t kUnhashedTail = 7;  // so that no pass ends on a block boundary
constexpr int kNoThread = -1;

// One algorithm, timed on one thread.
struct BenchmarkJob {
  HashType type;
  // A view of memory that Benchmark owns, so a job must not outlive it. Jobs that run at once need
  // separate buffers, as each pass overwrites its own.
  std::span<uint32_t> buffer;
  int seconds;
  int thread = kNoThread;

  // The results
  int64_t speed = 0;  // in bytes per second
  std::string line;
};

// Ascending, so the fastest algorithm ends up on the last line of the results.
bool bench_speed_less(const BenchmarkJob& a, const BenchmarkJob& b) { return a.speed < b.speed; }

void show_speed(const BenchmarkJob& job, int seconds, const char* name) {
  const std::string speed = format_size(job.speed);
  // A run in turn keeps rewriting one line by ending it with '\r', unless verbose output would be
  // overwritten by that.
  if (job.thread == kNoThread)
    return print_message("%03d s %12s: speed (%11s/s) %c", seconds, name, speed.c_str(), g_verbose ? '\n' : '\r');
  // Held over both calls, or another thread could move the cursor between them and the line would
  // land in the wrong row.
  const auto lock = lock_console();
  move_cursor_to_row(job.thread + 1);
  print_message("53558: Thread %02d %03d s %12s: speed (%11s/s)\n", job.thread, seconds, name, speed.c_str());
}

void benchmark_hash(BenchmarkJob& job) {
  const int64_t start_ms = now_ms();
  tamlo_do_hash hasher = tamlo_do_hash::from_id(job.type);
  hasher.init();
  const char* const name = hasher.name().c_str();
  int64_t bytes = 0, elapsed_ms = 0;
  int shown_seconds = 0;
  // The time is looked at only between passes, so a large chunk can overrun the limit by most of a
  // pass. The pass number seeds the fill, which gives each pass other data.
  for (uint64_t pass = 0; elapsed_ms / 1000 < job.seconds; ++pass) {
    const int64_t fill_start_ms = now_ms();
    fill_pseudorandom(job.buffer, pass);
    const int64_t fill_ms = now_ms() - fill_start_ms;

    // This one starts afresh with each pass, while the others hash one stream that grows until the
    // time is up.
    if (job.type == kHashXxh3) hasher.init();
    hasher.update(job.buffer.data(), job.buffer.size_bytes() - kUnhashedTail);
    asm volatile(""
                 :
                 : "r"(&hasher)
                 : "memory");  // no digest is ever taken, yet the hashing must not be optimised away

    bytes += static_cast<int64_t>(job.buffer.size_bytes());
    elapsed_ms = now_ms() - start_ms;
    job.speed = static_cast<int64_t>(bytes * 1000.0 / std::max<int64_t>(elapsed_ms - fill_ms, 1));
    // The added millisecond lets 999 ms count as a full second already.
    const auto seconds = static_cast<int>((elapsed_ms + 1) / 1000);
    // std::exchange stores the new second and returns the old one, so a line appears only when the
    // second changes, however many passes fit into it.
    if (std::exchange(shown_seconds, seconds) != seconds) show_speed(job, seconds, name);
  }
  print_message("%08d s %12s: speed (%11s/s) \n", shown_seconds, name, format_size(job.speed).c_str());
  job.line = format_text("%12s: %11s/s (done %11s)", name, format_size(job.speed).c_str(), format_size(bytes).c_str());
}

void print_index(const char* label, int64_t index, int64_t raw, float ReferenceMachine::*reference) {
  print_message("\n");
  print_message("%s index %s  (quick CPU check, raw %s)\n", label, format_thousands(index).c_str(),
                format_thousands(raw).c_str());
  // `reference` picks the column to compare with. A raw value of 3806 against the single-thread
  // 1903 of the i5-6200U prints 200.00 %. The percentage comes from `raw`, not from the index,
  // which may be scaled.
  for (const ReferenceMachine& machine : kReferenceMachines)
    print_message("%s %10.2f %%\n", machine.model, raw * 100.0 / machine.*reference);
}

// Holds the buffers and the chosen algorithms for one run. choose_algorithms must come first and
// succeed, since run_at_once takes the first algorithm without a check, and announce must precede
// the run, since it may switch g_hw off.
class Benchmark {
 public:
  // Each of `threads` threads gets a chunk of its own. Throws std::bad_alloc.
  Benchmark(int seconds, size_t chunk_words, size_t threads) : seconds_(seconds), buffers_(threads) {
    for (engine::Array<uint32_t>& buffer : buffers_) buffer.resize(chunk_words);
  }

  // All algorithms, or the one whose switch is on. False when that is none of them.
  [[nodiscard]] bool choose_algorithms() {
    for (const HashType type : kAlgorithms) {
      // Without any switch all are taken. A switch for an algorithm outside kAlgorithms leaves the
      // list empty, which the caller reports.
      if (!any_hash_switch_set() || *find_hash_entry(type)->flag) algorithms_.push_back(type);
    }
    return !algorithms_.empty();
  }

  void announce() const {
    // Only a run of all algorithms clears g_hw, and it stays cleared afterwards; a single chosen
    // algorithm keeps the setting.
    if (has_index() && std::exchange(g_hw, false))
      print_message("61522: HW disabled, because tamloomips. Choose one to keep (ex -sha256)\n");
    print_message("65148: Benchmarks: ");
    for (const HashType type : algorithms_) print_message("%s ", find_hash_entry(type)->name);
    print_message("\n");
    print_message("65152: Time limit %10d s  (-n X)\n", seconds_);
    print_message("65153: Chunks of  %12s  (-minsize Y)\n\n",
                  format_size(static_cast<int64_t>(buffers_[0].size() * sizeof(uint32_t))).c_str());
  }

  void run_in_turn() {
    std::vector<BenchmarkJob> jobs;
    int64_t indexed_speed = 0;
    for (const HashType type : algorithms_) {
      benchmark_hash(jobs.emplace_back(BenchmarkJob{type, buffer(0), seconds_}));
      if (counts_for_index(type)) indexed_speed += jobs.back().speed;
    }
    std::ranges::sort(jobs, bench_speed_less);
    print_message("\n");
    print_message("65350: Results:\n\n");
    for (const BenchmarkJob& job : jobs) print_message("65352: %s\n", job.line.c_str());

    // Speeds that add up to 22,000,000,000 bytes per second give 2,000 points. The divisor assumes
    // that all indexed algorithms ran, so the value is shown only when has_index() holds.
    const int64_t raw = indexed_speed / kIndexedAlgorithms / kBytesPerIndexPoint;
    if (has_index()) print_index("64361: tamloomips single thread", raw, raw, &ReferenceMachine::single_thread);
  }

  void run_at_once() {
    constexpr int kIndexScale = 7;
    std::vector<BenchmarkJob> jobs;
    // When everything is selected, all threads run SHA3 alone, so the multi-thread index rests on
    // that one algorithm.
    for (size_t i = 0; i < buffers_.size(); ++i)
      jobs.push_back({has_index() ? kHashSha3 : algorithms_[0], buffer(i), seconds_, static_cast<int>(i)});
    // The threads write to fixed rows, one below the other, so the screen is emptied before they
    // start and again before the total.
    clear_terminal();
    run_threads(jobs);
    clear_terminal();
    move_cursor_to_row(1);

    int64_t total = 0;
    for (const BenchmarkJob& job : jobs) total += job.speed;
    print_message("65214: Total speed %s /s\n", format_size(total).c_str());
    // A total of 2,000,000,000 bytes per second gives a raw value of 2,000 and an index of 14,000.
    const int64_t raw = total / kBytesPerIndexPoint;
    if (has_index())
      print_index("65359: tamloomips multi thread", raw * kIndexScale, raw, &ReferenceMachine::multithread);
  }

 private:
  bool has_index() const { return algorithms_.size() == std::size(kAlgorithms); }
  std::span<uint32_t> buffer(size_t thread) { return {buffers_[thread].data(), buffers_[thread].size()}; }

  static void run_threads(std::vector<BenchmarkJob>& jobs) {
    ThreadGroup group;
    try {
      // The threads keep references to the elements, so the vector must be complete before the
      // first one starts: growing it would move the jobs away from under them.
      for (BenchmarkJob& job : jobs) group.start([&job] { benchmark_hash(job); });
    } catch (const ThreadNotStarted&) {
      print_message("34117: Error creating thread\n");
      throw;
    }
    // The speeds are plain fields that the threads write, so the caller may add them up only after
    // this.
    group.wait();
  }

  const int seconds_;
  std::vector<engine::Array<uint32_t>> buffers_;
  std::vector<HashType> algorithms_;
};

// Returns the free memory, or a negative number when it is not known.
int64_t describe_machine(const std::string& exe_path) {
  print_message("64991: uname %s\n", getuname().c_str());
  print_message("64992: full exename seems <<%s>>\n", exe_path.c_str());
  const int64_t memory = get_available_memory();
  if (memory > 0) {
    print_message("64997: Free RAM seems %s\n", format_thousands(memory).c_str());
  } else {
    print_message("64994: Cannot get free RAM\n");
  }
  return memory;
}

bool accepts_limits(uint32_t seconds, uint64_t chunk_bytes) {
  if (seconds >= 1000) {
    print_message("65056: Time limit (-n    -limit) must be <1000\n");
  } else if (chunk_bytes > 2'000'000'000) {
    print_message("65072: Chunk (-minsize) must be <= 2000000000 (2 billion)\n");
  } else if (chunk_bytes <= kUnhashedTail) {
    print_message("65072: Chunk (-minsize) must be <= 2000000000 (2 billion) and >= 8\n");
  } else {
    return true;
  }
  return false;
}

int refuse_buffers() {
  print_message("21202: GURU cannot alloc the buffer32bit\n");
  return kStatusWarning;
}

}  // namespace

// The try block spans the whole function, so a buffer that cannot be allocated in the constructor
// ends in the same warning as too little free memory. A ThreadNotStarted passes through to the
// caller.
int Archiver::benchmark() try {
  constexpr uint64_t kDefaultChunkBytes = 400'000;
  constexpr int kDefaultSeconds = 5, kDefaultSecondsAtOnce = 20;

  const int64_t memory = describe_machine(exe_path);
  const uint64_t chunk_bytes = g_minsize != 0 ? g_minsize : kDefaultChunkBytes;
  if (!accepts_limits(limit, chunk_bytes)) return kStatusWarning;
  const bool at_once = all != 0;
  // An explicit limit wins in both modes. The defaults are 20 seconds for the one run of all
  // threads, and 5 for each algorithm in turn.
  const int seconds = limit != 0 ? static_cast<int>(limit) : at_once ? kDefaultSecondsAtOnce : kDefaultSeconds;
  const uint64_t buffers = at_once ? threads : 1;
  // Memory that is overcommitted fails only once it is touched, too late for a message.
  if (memory > 0 && buffers * chunk_bytes > static_cast<uint64_t>(memory)) return refuse_buffers();

  // The division rounds down to whole words: 10 bytes become two words, and the default of 400,000
  // becomes 100,000.
  Benchmark run(seconds, chunk_bytes / sizeof(uint32_t), buffers);
  if (!run.choose_algorithms()) {
    print_message("27144: strange hash selection\n");
    return kStatusWarning;
  }
  run.announce();
  at_once ? run.run_at_once() : run.run_in_turn();
  return kStatusOk;
} catch (const std::bad_alloc&) {
  return refuse_buffers();
}
