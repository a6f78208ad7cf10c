/*
 * Checks extracted files against their stored CRC-32 without reading them again. While the workers
 * run, CrcSink::examine notes the CRC-32 of each verified fragment and passes the block on to the
 * next sink. Once they have ended, rebuild joins these values in the order of a file's fragment
 * list, and check_files or find_wrong_files compares the result with the stored one. Both read
 * fragments_ without a lock, so neither may start while examine can still be called.
 */
#include "extract/crc_stage.h"

#include <algorithm>
#include <cinttypes>

#include "archive/attr_extension.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/progress.h"
#include "foundation/work_queue.h"
#include "hash/crc32.h"
#include "options/options.h"

namespace extract {

namespace {

void report_wrong(uint32_t stored, uint32_t rebuilt, int64_t pieces, const std::string& name) {
  print_notice_naming({name}, "57237: ERROR:  STORED CRC-32 %08X != DECOMPRESSED %08X (ck %08" PRId64 ") %s\n", stored,
                      rebuilt, pieces, name.c_str());
}

// A file whose CRC-32 differs, but whose decoded extension does not take that for a contradiction,
// ends up in none of the three counts.
void judge(const PlannedFile& file, uint32_t rebuilt, int64_t pieces, const NameMapping& mapping, CrcVerdict& verdict) {
  const DecodedExtension decoded = decode_attr_extension(file.entry->extension);
  print_debug3("57184: MYhashtype   %s\n", decoded.hashtype.c_str());
  print_debug3("57185: Myhash       %s\n", decoded.hexhash.c_str());
  print_debug3("57186: Mycrc32      %s\n\n", decoded.hexcrc32.c_str());
  const std::optional<uint32_t> stored = decoded.crc32();
  const std::string name = g_debug || stored != rebuilt ? searchreplace_name(mapping, *file.stored_name) : "";
  print_debug("57224: Stored %08X calculated %08X %s\n", stored.value_or(0), rebuilt, name.c_str());
  if (!stored) {
    ++verdict.unchecked;
  } else if (*stored == rebuilt) {
    ++verdict.good;
    print_debug("57230: GOOD: STORED %08X = DECOMPRESSED %s\n", rebuilt, name.c_str());
  } else if (decoded.contradicts(rebuilt)) {
    ++verdict.wrong;
    report_wrong(*stored, rebuilt, pieces, name);
  }
}

}  // namespace

void CrcSink::examine(const BlockPlan& plan, const BlockReader& block) {
  // Fragments past the needed ones are left out. One that the block does not hold keeps verified =
  // false, which rebuild reads as missing.
  for (uint32_t id = plan.block->start; id < plan.block->start + plan.needed; ++id) {
    if (!block.holds(id)) continue;
    const std::string_view bytes = block.fragments(id);
    fragments_[id] = {crc32_update(bytes.data(), bytes.size()), true, is_all_zeros(bytes)};
  }
  next_.examine(plan, block);
}

// A fragment that is missing counts as zeros.
CrcSink::FileCrc CrcSink::rebuild(const PlannedFile& file) const {
  // Streamed files, and those without fragments, come back with no pieces, which the callers take
  // as nothing to judge.
  FileCrc result;
  if (file.is_streamed()) return result;
  const std::vector<uint32_t>& ids = file.entry->ptr;
  bool after_zeros = false;
  for (size_t i = 0; i < ids.size();) {
    int64_t bytes = 0;
    bool is_piece = false;
    // One round per run of consecutive ids: 5, 6, 7, 12 gives the runs 5 to 7 and 12. Combining
    // two CRCs takes only the length of the right-hand part, so the bytes themselves are not
    // needed.
    do {
      const FragmentCrc& fragment = fragments_[ids[i]];
      const auto size = static_cast<uint64_t>(plan_.index().ht[ids[i]].usize);
      const uint32_t crc = fragment.verified ? fragment.crc32 : crc32_of_zeros(size);
      result.crc32 = i == 0 ? crc : crc32_combine(result.crc32, crc, size);
      bytes += static_cast<int64_t>(size);
      // A verified fragment at the end of the file makes a piece even when it is zeros, so an
      // intact file of nothing but zeros still has a piece and is checked.
      is_piece |= fragment.verified && (!fragment.zeros || i + 1 == ids.size());
    } while (++i < ids.size() && ids[i] == ids[i - 1] + 1);
    result.pieces += is_piece;
    // Zero runs whose ids do not follow on, such as 3 and then 9, are still one stretch of the
    // file and count once.
    result.zero_runs += !is_piece && !after_zeros;
    (is_piece ? result.piece_bytes : result.zero_bytes) += bytes;
    after_zeros = !is_piece;
  }
  return result;
}

CrcVerdict CrcSink::check_files(const NameMapping& mapping) const {
  constexpr size_t kFilesPerLine = 1000;
  const int64_t start_ms = now_ms();
  std::vector<FileCrc> crcs;
  FileCrc total;
  for (const PlannedFile& file : plan_.files()) {
    // A pass of its own, so that the totals can be printed before the first verdict.
    const FileCrc& crc = crcs.emplace_back(rebuild(file));
    if (crc.pieces == 0) continue;
    total = {0, total.pieces + crc.pieces, total.piece_bytes + crc.piece_bytes, total.zero_runs + crc.zero_runs,
             total.zero_bytes + crc.zero_bytes};
  }
  const double rebuild_seconds = seconds_since(start_ms);
  print_message("57145: Checking %17s blocks with CRC-32 (%s not-0 bytes)\n", format_thousands(total.pieces).c_str(),
                format_thousands(total.piece_bytes).c_str());

  CrcVerdict verdict;
  int64_t pieces_done = 0, bytes_done = 0;
  for (const PlannedFile& file : plan_.files()) {
    // Relies on file.number being the file's position in plan_.files(), the order in which crcs
    // was filled.
    const FileCrc& crc = crcs[file.number];
    // One that did not come out whole is named already, and its CRC-32 could only differ.
    if (crc.pieces > 0 && file.is_complete()) judge(file, crc.crc32, crc.pieces, mapping, verdict);
    // Streamed files have no pieces and so bypass judge; they are counted here instead.
    verdict.unchecked += file.is_streamed();
    pieces_done += crc.pieces;
    bytes_done += file.size();
    if ((file.number + 1) % kFilesPerLine == 0 && !g_noeta) {
      print_message("57155: Block %05" PRId64 "K %16s\r", pieces_done / 1000, format_size(bytes_done).c_str());
    }
  }

  const int64_t elapsed_ms = now_ms() - start_ms;
  const int64_t bytes = total.piece_bytes + total.zero_bytes;
  const int64_t speed = bytes / (elapsed_ms + 1) * 1000;
  print_message("\n");
  print_message("57246: CRC-32 time %14.2fs\n", static_cast<double>(elapsed_ms) / 1000);
  print_message("57246: Blocks %19s bytes in %s pieces\n", format_thousands(total.piece_bytes).c_str(),
                format_thousands(total.pieces).c_str());
  print_message("57247: Zeros  %19s bytes in %s runs, %.3f s\n", format_thousands(total.zero_bytes).c_str(),
                format_thousands(total.zero_runs).c_str(), total.zero_runs > 0 ? rebuild_seconds : 0.0);
  print_message("57248: Total  %19s bytes at %s/s\n", format_thousands(bytes).c_str(), format_size(speed).c_str());
  return verdict;
}

auto CrcSink::find_mismatch(const PlannedFile& file) const -> std::optional<Mismatch> {
  if (file.is_streamed() || !file.is_complete()) return std::nullopt;
  const FileCrc crc = rebuild(file);
  const DecodedExtension decoded = decode_attr_extension(file.entry->extension);
  if (crc.pieces == 0 || !decoded.contradicts(crc.crc32)) return std::nullopt;
  return Mismatch{*decoded.crc32(), crc.crc32, crc.pieces};
}

std::vector<const PlannedFile*> CrcSink::find_wrong_files(size_t threads) const {
  constexpr size_t kFilesPerItem = 256;
  const std::deque<PlannedFile>& files = plan_.files();
  // One slot per file: the threads write without a lock, and the messages below come out in the
  // plan's order.
  std::vector<std::optional<Mismatch>> mismatches(files.size());
  // Rounded up: 600 files make 855 / 256 = 3 items, the last with files 512 to 599. No files make
  // no items.
  parallel_for((files.size() + kFilesPerItem - 1) / kFilesPerItem, threads, [&](size_t item, size_t) {
    for (size_t i = item * kFilesPerItem; i < std::min(files.size(), (item + 1) * kFilesPerItem); ++i)
      mismatches[i] = find_mismatch(files[i]);
  });
  std::vector<const PlannedFile*> wrong;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!mismatches[i]) continue;
    report_wrong(mismatches[i]->stored, mismatches[i]->rebuilt, mismatches[i]->pieces, files[i].output.path);
    // These point into the plan, so the result must not outlive it.
    wrong.push_back(&files[i]);
  }
  return wrong;
}

}  // namespace extract
