#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/index.h"
#include "archive/journal_format.h"
#include "engine/streams.h"

// Makes archives by hand, including those that add would never write:
//
//   write_file("a.zpaq", JournalBuilder().file("../x", "content").commit().remove("../x").commit().bytes());
class JournalBuilder {
 public:
  static constexpr int64_t kFileDate = 20200102030405;
  static constexpr int64_t kFileAttr = 'u' | 0100644 << 8;
  static constexpr int64_t kFolderAttr = 'u' | 040755 << 8;
  // Version n is dated n days after this.
  static constexpr int64_t kDayZero = 20240100120000;

  // Adds a fragment to the open d block and returns its id. Nothing is deduplicated.
  uint32_t fragment(std::string_view content);
  // The next fragment begins another d block.
  JournalBuilder& end_block();

  // A record with any ids. With `checks` it has the extension of g_tamlootype.
  JournalBuilder& record(std::string_view name, const std::vector<uint32_t>& ptr, int64_t attr = kFileAttr,
                         const FileChecks* checks = nullptr);
  // One new fragment, and a record with its true hash and CRC-32.
  JournalBuilder& file(std::string_view name, std::string_view content, int64_t attr = kFileAttr);
  JournalBuilder& folder(std::string_view name, int64_t attr = kFolderAttr) { return record(name, {}, attr); }
  JournalBuilder& remove(std::string_view name);
  // Any bytes, into the i block.
  JournalBuilder& raw_records(std::string_view bytes);

  // Appends the version: its c block, its d and h blocks, and one i block, compressed by `index_method`.
  JournalBuilder& commit(std::string_view index_method = "0");

  // These append at once, outside any version.
  JournalBuilder& journal_block(const JournalBlockName& name, std::string_view content);
  JournalBuilder& streamed_block(std::string_view name, std::string_view content);
  JournalBuilder& raw_bytes(std::string_view bytes);

  std::string bytes() const { return std::string(archive_.view()); }

 private:
  engine::StringBuffer archive_;
  engine::StringBuffer records_;
  std::vector<std::vector<std::string>> blocks_{1};
  uint32_t first_id_ = 1;  // of the open version
  uint32_t next_id_ = 1;
  int versions_ = 0;
};

// The archive with its last `count` blocks, which must be stored, made into one block that holds all their segments and
// whose data the model `config` compresses.
inline constexpr std::string_view kStoredModel = "comp 0 0 0 0 0 hcomp end";
std::string with_last_blocks_joined(std::string_view archive, int count, std::string_view config = kStoredModel);

// The archive with the context program of its last block made to loop forever: its first instruction becomes `jmp -2`.
// It runs only if the block has a model.
std::string with_endless_context_program(std::string archive);
