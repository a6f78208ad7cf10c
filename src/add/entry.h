#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/index.h"
#include "foundation/filesystem.h"
#include "hash/hasher.h"

namespace add {

// What one add knows of one file or folder. It points into the tables, which must stay as they are meanwhile.
struct Entry {
  enum class Source : uint8_t { kDisk, kStandardInput, kMemory };
  enum class State : uint8_t {
    kUnread,
    kRead,
    kChangedWhileRead,  // read again, and it changed again: stored as read
    kCannotOpen,
    kReplaced,  // its name leads to another file than the scanned one, or to no regular file
    kCannotRead
  };

  const std::string& path() const { return scanned->first; }
  DT& file() const { return scanned->second; }
  const std::string& stored_name() const { return renamed.empty() ? path() : renamed; }
  bool failed() const {
    return state == State::kCannotOpen || state == State::kReplaced || state == State::kCannotRead;
  }
  // Whether the archive holds a live record of that name.
  bool is_update() const { return archived != nullptr && archived->date != 0; }

  DTMap::value_type* scanned = nullptr;
  std::string renamed;  // empty when it is stored under its path
  const DT* archived = nullptr;
  const std::string* memory = nullptr;
  const ConfinedFolder* folder = nullptr;  // the scanned folder that holds it, through which it is read
  Source source = Source::kDisk;
  bool forceadd = false;  // its content is stored whatever its date and size say

  // Set by the thread that reads it
  State state = State::kUnread;
  int error_number = 0;
  EntryHashes content;

  uint32_t fragments_crc32 = 0;  // under -verify or -collision: of the fragments that a restore would yield
};

}  // namespace add
