/*
 * Takes the complete files of a chunk from memory, compares them with their stored CRC-32 and hash
 * if asked to, and writes them to disk if there is one. One ChunkWriter serves the whole chunk:
 * its threads take a file at a time and add to shared atomic counters, from which the closing
 * report is printed. The memory is released after the writer is done, because the contents it
 * reads are views into it.
 */
#include "extract/ram_writers.h"

#include <atomic>
#include <chrono>

#include "archive/attr_extension.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/run_end.h"
#include "foundation/work_queue.h"
#include "hash/crc32.h"
#include "hash/hasher.h"
#include "options/options.h"

namespace extract {

namespace {

// The time that all threads together spend on one kind of work.
class TimeSpent {
 public:
  // Runs `work`, adds its duration and hands on its result, so `work` must return a value. If it
  // throws, its time is not added.
  template <typename Work>
  auto on(Work work) {
    const auto start = std::chrono::steady_clock::now();
    auto result = work();
    nanoseconds_ += std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
    return result;
  }
  // Never zero.
  double seconds() const { return static_cast<double>(nanoseconds_) / 1e9 + 0.001; }
  // The extra millisecond in seconds() keeps this from dividing by zero: 5000 bytes in no
  // measurable time come out as about 5,000,000 a second.
  int64_t speed_of(int64_t bytes) const { return static_cast<int64_t>(static_cast<double>(bytes) / seconds()); }

 private:
  // Threads add up here, so 4 threads that are busy for 1 second each give 4 seconds, and a speed
  // worked out from it is that of one thread, not of the whole run.
  std::atomic<int64_t> nanoseconds_ = 0;
};

// `bytes` covers the files that had a stored value to compare with, whether or not they matched;
// those without one go to `unknown`.
struct CheckCounts {
  std::atomic<int64_t> bytes = 0, unknown = 0, good = 0, bad = 0;
  TimeSpent time;
};

const char* mark(bool ok) { return ok ? "[OK] " : "[WARN] "; }

class ChunkWriter {
 public:
  // Incomplete files are left out of both the list and the expected bytes, so they do not show up
  // as missing in the report.
  ChunkWriter(Plan& chunk, const RamSink& ram, DiskSink* disk) : ram_(ram), disk_(disk) {
    for (PlannedFile& file : chunk.files()) {
      if (!file.is_complete()) continue;
      files_.push_back(&file);
      expected_bytes_ += file.size();
    }
  }

  bool run(size_t thread_limit) {
    // More threads than files would have nothing to do. With g_ssd and no files this is 0, and the
    // loop below, which divides by it, does not run.
    const size_t threads = g_ssd ? std::min(thread_limit, files_.size()) : 1;
    for (size_t i = 0; i < threads; ++i) {
      // Rounds so that the shares add up: 10 files on 4 threads give 3, 3, 2, 2. The figure is
      // just printed; parallel_for does not get it.
      const auto share = static_cast<int64_t>((files_.size() + threads - 1 - i) / threads);
      print_debug3("67664: Thread [%02zu] files %s\n", i, format_thousands(share).c_str());
    }
    clear_progress_line();
    print_verbose("67668: Running %zu threads on %s files\n", threads, format_thousands(std::ssize(files_)).c_str());
    parallel_for(files_.size(), threads, [this](size_t i, size_t worker) { chunk_write_thread(*files_[i], worker); });
    if (g_verbose && (g_verify || g_checksum)) print_checks();
    if (g_verbose) print_writing();
    // Write errors and files without a stored value do not count here; they appear in the report.
    return crcs_.bad + hashes_.bad == 0;
  }

 private:
  void chunk_write_thread(PlannedFile& file, size_t worker) {
    if (g_checksum) {
      const DecodedExtension stored = decode_attr_extension(file.entry->extension);
      // The checks come before the write but do not decide about it: a file that fails them is
      // written all the same.
      check_crc(file, stored);
      check_hash(file, stored);
    }
    if (disk_ != nullptr) write(file, worker);
    if (!g_noeta) print_progress_each_second(written_bytes_, expected_bytes_, start_ms_);
  }

  void check_crc(const PlannedFile& file, const DecodedExtension& stored) {
    crcs_.unknown += !stored.crc32();
    if (!stored.crc32()) return;
    const std::string_view content = ram_.content(file);
    const uint32_t crc = crcs_.time.on([&] { return crc32_update(content.data(), content.size()); });
    crcs_.bytes += file.size();
    if (crc == stored.crc32()) {
      ++crcs_.good;
    } else if (stored.crc32() != 0u) {
      ++crcs_.bad;
      print_verbose("33162: ERROR CRC stored %s  from ram|%08X|\n", stored.hexcrc32.c_str(), crc);
    }
  }

  void check_hash(const PlannedFile& file, const DecodedExtension& stored) {
    hashes_.unknown += !stored.has_usable_hash();
    if (!stored.has_usable_hash()) return;
    print_debug3("49404: tamlo_do_hash\n");
    const int type = tamlo_do_hash::from_name(stored.algorithm()).number();
    const std::string hash = hashes_.time.on([&] { return hash_of_buffer(type, ram_.content(file)); });
    hashes_.bytes += file.size();
    const char* path = file.output.path.c_str();
    print_debug("33966: INFO hash stored %s %s  from ram|%s| %s\n", stored.hashtype.c_str(), stored.hexcrc32.c_str(),
                hash.c_str(), path);
    // Both branches are counters, so the increment goes to the one that is chosen.
    ++(hash == stored.hexhash ? hashes_.good : hashes_.bad);
    if (hash != stored.hexhash) {
      print_message("33968: ERROR hash stored |%s| |%s|  from ram|%s| %s\n", stored.hashtype.c_str(),
                    stored.hexhash.c_str(), hash.c_str(), path);
    }
  }

  void write(PlannedFile& file, size_t worker) {
    // Creating and writing are timed apart, because with many small files the first can take
    // longer than the second.
    File output = creating_.on([&] { return disk_->create(file, worker); });
    if (!output) {
      print_message("51553: Hard guru during fopen!\n");
      // A file that cannot be created ends the run, whereas a failed write below is counted and
      // the other files go on.
      stop_with_failure();
    }
    if (writing_.on([&] { return disk_->write_whole(output, file, ram_.content(file)); })) {
      // Added for whole files only, so a single failed write of a file that is not empty leaves
      // the sum below expected_bytes_ and marks the last line of the report.
      written_bytes_ += file.size();
      return;
    }
    ++write_errors_;
    print_verbose("33549: written != expected %21s %21s on %s\n", "0", format_thousands(file.size()).c_str(),
                  file.output.path.c_str());
  }

  // The marks compare with the whole chunk: if 1 of 10 files has no stored value, GOOD can reach 9
  // at most and gets a warning although nothing is bad.
  void print_check_row(const char* label, const CheckCounts& counts, const char* verdict) const {
    print_message("%s %21s %s(%8.2f s) @ %8s/s  UNKN %s %s GOOD %s %s BAD %s %s\n", label,
                  format_thousands(counts.bytes).c_str(), mark(counts.bytes == expected_bytes_), counts.time.seconds(),
                  format_size(counts.time.speed_of(counts.bytes)).c_str(), format_thousands(counts.unknown).c_str(),
                  mark(counts.unknown == 0), format_thousands(counts.good).c_str(),
                  mark(counts.good == std::ssize(files_)), format_thousands(counts.bad).c_str(), verdict);
  }

  void print_checks() const {
    // For the hashes it is enough that the good ones equal the number of files, as this leaves no
    // room for bad or unknown ones.
    const bool all_well = crcs_.bad + crcs_.unknown == 0 && hashes_.good == std::ssize(files_);
    if (!all_well) print_separator('-');
    print_check_row("67739: CRC-32", crcs_, crcs_.bad == 0 ? "[OK]" : "[FAULT: -verbose] ");
    print_check_row("67763: HASHes", hashes_, hashes_.bad == 0 ? "[OK] " : "[FAULT! -verbose] ");
    print_separator('-');
  }

  void print_writing() const {
    if (disk_ != nullptr) {
      print_message("67783: Time on FS (%6.2f s) writing data (%6.2f s) @ %s/s\n", creating_.seconds(),
                    writing_.seconds(), format_size(writing_.speed_of(written_bytes_)).c_str());
      print_message("67784: Written by threads %21s / reported write errors %d %s\n",
                    format_thousands(written_bytes_).c_str(), write_errors_.load(),
                    write_errors_ == 0 ? "[OK] " : "[FAULT!] ");
    }
    // The added millisecond keeps the division below from dividing by zero.
    const int64_t elapsed_ms = now_ms() - start_ms_ + 1;
    // The speed is cut to whole bytes per millisecond before it is scaled: 2500 bytes in 1000 ms
    // are shown as 2000 a second.
    print_message("67800: Bytes expected     %21s (%6.2f s) @ %s B/s %s\n", format_thousands(expected_bytes_).c_str(),
                  static_cast<double>(elapsed_ms) / 1000, format_thousands(written_bytes_ / elapsed_ms * 1000).c_str(),
                  disk_ == nullptr                    ? ""
                  : written_bytes_ == expected_bytes_ ? "[OK]"
                                                      : "[FAULT!] ");
  }

  const RamSink& ram_;
  // Null when nothing is to be written; the checks run all the same.
  DiskSink* const disk_;
  std::vector<PlannedFile*> files_;
  int64_t expected_bytes_ = 0;
  // Set when the writer is constructed, so the overall speed includes the time for the checks.
  const int64_t start_ms_ = now_ms();

  CheckCounts crcs_, hashes_;
  TimeSpent creating_, writing_;
  std::atomic<int64_t> written_bytes_ = 0;
  std::atomic<int> write_errors_ = 0;
};

}  // namespace

bool write_chunk_from_ram(Plan& chunk, RamSink& ram, DiskSink* disk, size_t threads) {
  // The writer is a temporary that is gone after this statement, so nothing of it refers to the
  // buffers when they are released.
  const bool matched = ChunkWriter(chunk, ram, disk).run(threads);
  print_verbose("67803: RAMDISK releasing  %21s bytes ", format_thousands(ram.ramdisk_bytes()).c_str());
  ram.release();
  print_verbose(" to %s (should be zero)\n", format_thousands(ram.ramdisk_bytes()).c_str());
  return matched;
}

}  // namespace extract
