#pragma once

// A chain of `zfs send` streams: 00000001.zfs is a whole snapshot, and each later one the step from the one before.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/index.h"

namespace zfs {

// "00000007", "00000007.zfs" and "tank/d@mark00000007".
std::string chain_number(size_t number);
std::string stream_name(size_t number);
std::string chain_snapshot(const std::string& dataset, const std::string& mark, size_t number);
// The number in a snapshot's name after the '@', when it is one of a chain with this mark.
std::optional<size_t> chain_position(std::string_view snapshot, std::string_view mark);

struct Stream {
  std::string path;
  int64_t size;
  bool isordered;
};
// The table's files with the extension "zfs", in name order.
std::vector<Stream> find_streams(const DTMap& table);

enum class StreamFolders { kRefused, kIgnored };
// Whether the streams are numbered from 1 without a gap. The first that is not gets a message with that number.
[[nodiscard]] bool is_whole_chain(const std::vector<Stream>& streams, StreamFolders folders, int message_number);

// Says what to do with a snapshot of the chain's name that no stored stream was sent from.
void report_unmatched_snapshot(const std::string& full_name);

// False after a message with that number.
[[nodiscard]] bool has_zpaq_extension(const std::string& archive, int message_number);

}  // namespace zfs
