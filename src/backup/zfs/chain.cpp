/*
 * Turns chain numbers into names and back, and checks stored streams against those names. Eight
 * padded digits make a stream's file name or the tail of a snapshot's name, and chain_position()
 * accepts that same form only. find_streams() keeps the table's order, and is_whole_chain()
 * compares by position, so the two agree because padded names sort as their numbers do.
 */
#include "backup/zfs/chain.h"

#include <algorithm>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace zfs {

// Without the padding 10 would sort before 9. Up to 99999999 name order is number order.
std::string chain_number(size_t number) { return format_text("%08zu", number); }

std::string stream_name(size_t number) { return chain_number(number) + ".zfs"; }

std::string chain_snapshot(const std::string& dataset, const std::string& mark, size_t number) {
  return dataset + "@" + mark + chain_number(number);
}

std::optional<size_t> chain_position(std::string_view snapshot, std::string_view mark) {
  if (!snapshot.starts_with(mark)) return std::nullopt;
  const std::string_view number = snapshot.substr(mark.size());
  // The length test also refuses an empty rest, which all_of alone would accept. With the mark
  // "m", "m00000007" gives 7 and "m7" gives nothing.
  if (number.size() != chain_number(0).size() || !std::ranges::all_of(number, is_digit)) return std::nullopt;
  return static_cast<size_t>(parse_size(number));
}

std::vector<Stream> find_streams(const DTMap& table) {
  std::vector<Stream> streams;
  for (const auto& [path, record] : table) {
    if (record.date != 0 && extract_extension(path) == "zfs") streams.push_back({path, record.size, record.isordered});
  }
  return streams;
}

bool is_whole_chain(const std::vector<Stream>& streams, StreamFolders folders, int message_number) {
  // Index 0 must be 00000001.zfs. Streams 1 and 3 alone stop at index 1, where 00000002.zfs is
  // expected. An empty list passes as whole.
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::string& path = streams[i].path;
    const std::string expected = stream_name(i + 1);
    if ((folders == StreamFolders::kIgnored ? extract_filename(path) : path) == expected) continue;
    print_message("%d: Expected name @ index %zu |%s| found |%s| => abort\n", message_number, i, expected.c_str(),
                  path.c_str());
    return false;
  }
  return true;
}

void report_unmatched_snapshot(const std::string& full_name) {
  print_message("53527: No stored version matches the snapshot %s: destroy it, then run again\n", full_name.c_str());
}

bool has_zpaq_extension(const std::string& archive, int message_number) {
  if (extract_extension(archive) == "zpaq") return true;
  print_message("%d: please use .zpaq extension on archive name <<%s>>\n", message_number, archive.c_str());
  return false;
}

}  // namespace zfs
