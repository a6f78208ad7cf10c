// autotest: checks the hash algorithms on this machine, and prepares a folder for a test of the whole program.

#include <algorithm>
#include <new>
#include <optional>
#include <span>

#include "cli/archiver.h"
#include "engine/array.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/pseudorandom.h"
#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "selftest/hash_check.h"
#include "selftest/test_folder.h"

namespace selftest {
namespace {

constexpr size_t kStandardLength = 1'000'000;
// feed_full divides the length by 3 nine times, which takes 200,000 down to 10. That still holds
// the kTailBytes that begin_iteration writes at the end of a piece; a much smaller start would put
// them before the buffer.
constexpr size_t kLeastLength = 200'000;
constexpr size_t kQuickLength = 5;
constexpr int kIterations = 10;
constexpr int kPassesStep = 777;
constexpr size_t kChangingBytes = 300;
constexpr size_t kTailBytes = 8;

template <typename T>
bool allocate(engine::Array<T>& buffer, size_t length, const char* failure, const char* trace) try {
  buffer.resize(length);
  print_debug("%s %s\n", trace, format_thousands(reinterpret_cast<intptr_t>(buffer.data())).c_str());
  return true;
} catch (const std::bad_alloc&) {
  print_message("%s\n", failure);
  return false;
}

// The bytes that the hashers see. The full stream has ten iterations of ever shorter and more numerous pieces, and a
// piece differs from the one before only in its first bytes.
class TestStream {
 public:
  [[nodiscard]] bool reserve(size_t length) {
    // One word is kept for each byte, so the second buffer takes four times the memory: 4,000,000
    // bytes for the standard length. It is not tried when the first one fails.
    return allocate(bytes_, length, "32374: GURU cannot alloc the buffer8bit", "54741: buffer8bit") &&
           allocate(words_, length, "32394: GURU cannot alloc the buffer32bit", "54752: buffer32bit");
  }

  // Also writes each piece to the folder, if there is one. Returns the length of the stream.
  int64_t feed_full(HashCheck& check, std::optional<TestFolder>& folder) {
    // With the standard length the pieces shrink from 1,000,000 to 50 bytes while the passes grow
    // from 777 to 7,770, and the total is 1,748,003,691 bytes.
    int64_t total = 0;
    size_t length = bytes_.size();
    for (int iteration = 0; iteration < kIterations; ++iteration, length /= 3) {
      begin_iteration(iteration, length);
      const std::string_view piece(bytes_.data(), length);
      for (int pass = 0; pass < kPassesStep * (iteration + 1); ++pass) {
        // Late pieces are shorter than 300 bytes. The surplus increments then fall behind the
        // piece but inside the buffer, which keeps its full size.
        for (char& byte : std::span(bytes_.data(), kChangingBytes)) ++byte;
        // Written after the bytes have changed and before they change again, so the file holds
        // exactly what is hashed next.
        if (folder) folder->write_test_file(iteration, pass, piece);
        check.update(piece);
        total += std::ssize(piece);
      }
    }
    return total;
  }

  [[nodiscard]] bool feed_quick(HashCheck& check, size_t length) {
    constexpr size_t kLongestShown = 61;
    if (length > bytes_.size()) {
      print_message("34124: -n too big, max %s\n", format_thousands(std::ssize(bytes_)).c_str());
      return false;
    }
    // The default length of 5 gives "ABCDE". The characters run on past 'Z' in code order; 61 of
    // them, the longest piece shown, end at '}'.
    for (size_t i = 0; i < length; ++i) bytes_[i] = static_cast<char>('A' + i);
    const std::string piece(bytes_.data(), length);
    print_message("55015: Quick check chunksize %zu: %s\n", length, length <= kLongestShown ? piece.c_str() : "");
    check.update(piece);
    return true;
  }

 private:
  void begin_iteration(int iteration, size_t length) {
    print_message("54892: Iteration %d/9 chunksize %12s                               \n", iteration,
                  format_thousands(static_cast<int64_t>(length)).c_str());
    flush_console();
    // Seeded with the iteration number alone, so every run produces the same stream. Without that
    // the digests could not be compared with fixed ones.
    fill_pseudorandom({words_.data(), length}, iteration);
    // Only the low byte of each word is kept: 0x12345678 becomes 0x78.
    std::transform(words_.data(), words_.data() + length, bytes_.data(),
                   [](uint32_t word) { return static_cast<char>(word); });
    std::fill_n(&bytes_[length - kTailBytes], kTailBytes, 'M');
    if (g_verbose) print_beginning(iteration);
  }

  void print_beginning(int iteration) const {
    constexpr size_t kShownWords = 8;
    constexpr size_t kBytesPerLine = 20;
    for (size_t i = 0; i < kShownWords; ++i) print_message("54896: King%zu  %08X\n", i, words_[i]);
    print_separator('=');
    print_message("54947: The Spartans %d\n", iteration);
    // Once the piece is shorter than this, the later bytes shown are left over from earlier
    // iterations.
    for (size_t i = 0; i < kChangingBytes; ++i)
      print_message("%02X %s", static_cast<uint8_t>(bytes_[i]), (i + 1) % kBytesPerLine == 0 ? "\n" : "");
    print_separator('=');
  }

  engine::Array<char> bytes_;
  engine::Array<uint32_t> words_;
};

void print_digests(const std::vector<CheckedDigest>& digests) {
  print_separator('-');
  for (const CheckedDigest& digest : digests)
    print_message("55151: CALC %15s: %s\n", digest.name, digest.computed.c_str());
  print_separator('-');
}

bool compare_digests(const std::vector<CheckedDigest>& digests) {
  bool all_equal = true;
  // Goes on after a mismatch, so that one run names every algorithm that is wrong.
  for (const auto& [name, expected, computed] : digests) {
    if (computed == expected) {
      print_message("%15s : OK\n", name);
    } else {
      print_message("%15s : ERROR  OK %s CALCULATED %s\n", name, std::string(expected).c_str(), computed.c_str());
      all_equal = false;
    }
  }
  return all_equal;
}

// False when a digest is wrong. Only those of the standard full stream are known.
bool myautocheck(HashCheck& check, bool is_full, bool is_standard) {
  const std::vector<CheckedDigest> digests = check.finish();
  print_message("55146: This seems a LITTLE ENDIAN CPU (aka:'normal')\n");
  if (g_verbose) print_digests(digests);
  if (is_full && !is_standard) print_message("55140: Digests NOT compared: none are known for this -n\n");
  // Also true when nothing was compared, so a quick check cannot fail here.
  return !is_full || !is_standard || compare_digests(digests);
}

int prepare(const TestFolder& folder) {
  // The archive is written only into a folder that passed the check.
  const int status = folder.check();
  return status != kStatusOk ? status : folder.write_archive();
}

}  // namespace
}  // namespace selftest

int Archiver::autotest() {
  using namespace selftest;
  print_message("54632: Self-test for correct internal functioning\n");
  const int64_t start_ms = now_ms();
  const bool is_full = all != 0;
  // `limit` has two meanings. In a full test it is the first piece's length, and one below
  // kLeastLength gives way to the standard; in a quick test it is the length of the single piece,
  // and the standard buffer is its upper bound.
  const size_t length = is_full && limit >= kLeastLength ? limit : kStandardLength;
  TestStream stream;
  if (!stream.reserve(length)) return kStatusError;
  HashCheck check;

  std::optional<TestFolder> folder;
  if (to_list.size() == 1) {
    if (const int status = prepare(folder.emplace(to_list[0], exe_path)); status != kStatusOk) return status;
  }

  // A quick check has no known digests to compare with, so it turns verbose on to make myautocheck
  // print the computed ones.
  const ScopedOverride verbose(g_verbose, g_verbose || !is_full);
  if (!is_full && !stream.feed_quick(check, limit != 0 ? limit : kQuickLength)) return kStatusError;
  const int64_t bytes = is_full ? stream.feed_full(check, folder) : 0;
  const bool all_ok = myautocheck(check, is_full, length == kStandardLength);
  print_message("55166: Time %.2f seconds for bytes %s\n", seconds_since(start_ms), format_thousands(bytes).c_str());

  // The script is written even after a wrong digest, but the error then outweighs its status.
  const int script_status = folder ? folder->write_script(length == kStandardLength) : kStatusOk;
  print_debug2("55414: allok %d\n", all_ok);
  return all_ok ? script_status : kStatusError;
}
