#pragma once

// Reads the hash list of a managed backup:
//
//   $kelvarium backupfile|1|ALGORITHM|DATE|PATTERN      or ...|1|DATE|ALGORITHM|FIRST PART after a consolidation
//   HASH CHECKTXT|[         1.234.567] <QUICK> PART     one for each part

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace backup {

struct ListedPart {
  int number = 0;
  std::string name;
  int64_t size = 0;
  std::string hash;   // of the whole part; in lower case, like the next
  std::string quick;  // of a few samples of it
};

struct HashList {
  bool uses_xxh3 = false;         // otherwise MD5
  std::vector<ListedPart> parts;  // by number; one that was lost and written anew is there twice
};

// The lines that -range selects. Nothing, after a message, when the file is not a sound hash list.
std::optional<HashList> read_hash_list(const std::string& path);

// The header's last field, which tells where the backup was made; empty when there is none.
std::string read_original_name(const std::string& path);

}  // namespace backup
