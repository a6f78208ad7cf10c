#include "support/journal_builder.h"

#include <utility>

#include "archive/c_block.h"
#include "engine/block_compressor.h"
#include "engine/block_decompressor.h"
#include "engine/block_format.h"
#include "engine/compress_block.h"
#include "engine/model_header.h"
#include "engine/sha1.h"
#include "hash/hasher.h"
#include "options/options.h"

uint32_t JournalBuilder::fragment(std::string_view content) {
  blocks_.back().emplace_back(content);
  return next_id_++;
}

JournalBuilder& JournalBuilder::end_block() {
  blocks_.emplace_back();
  return *this;
}

JournalBuilder& JournalBuilder::record(std::string_view name, const std::vector<uint32_t>& ptr, int64_t attr,
                                       const FileChecks* checks) {
  write_file_record(records_, name, kFileDate, attr, ptr, checks);
  return *this;
}

JournalBuilder& JournalBuilder::file(std::string_view name, std::string_view content, int64_t attr) {
  EntryHasher hasher(g_tamlootype);
  hasher.update_entry_hashes(content.data(), content.size());
  const EntryHashes hashes = hasher.finish();
  const FileChecks checks{hashes.hash, hashes.crc32, hashes.crc32};
  return record(name, {fragment(content)}, attr, &checks);
}

JournalBuilder& JournalBuilder::remove(std::string_view name) {
  write_deletion_record(records_, name);
  return *this;
}

JournalBuilder& JournalBuilder::raw_records(std::string_view bytes) {
  records_.write(bytes);
  return *this;
}

JournalBuilder& JournalBuilder::commit(std::string_view index_method) {
  const int64_t date = kDayZero + int64_t{++versions_} * 1000000;
  engine::StringBuffer data, tables, content;
  uint32_t id = first_id_;
  for (const std::vector<std::string>& fragments : std::exchange(blocks_, decltype(blocks_)(1))) {
    if (fragments.empty()) continue;
    std::vector<HT> table;
    for (const std::string& fragment : fragments) {
      content.write(fragment);
      table.push_back({engine::SHA1::of(fragment), static_cast<int32_t>(fragment.size())});
    }
    for (const HT& entry : table) write_little_endian(content, static_cast<uint32_t>(entry.usize));
    write_little_endian(content, uint64_t{table.size()} << 32);
    const size_t start = data.size();
    write_journal_block(data, {date, 'd', id}, content, "0");
    write_fragment_table(content, static_cast<uint32_t>(data.size() - start), table);
    write_journal_block(tables, {date, 'h', id}, content, "0");
    id += static_cast<uint32_t>(table.size());
  }
  writejovakheader(archive_, date, static_cast<int64_t>(data.size()), std::exchange(first_id_, next_id_));
  archive_.write(data.view());
  archive_.write(tables.view());
  write_journal_block(archive_, {date, 'i', 1}, records_, index_method);
  return *this;
}

JournalBuilder& JournalBuilder::journal_block(const JournalBlockName& name, std::string_view content) {
  engine::StringBuffer buffer;
  buffer.write(content);
  write_journal_block(archive_, name, buffer, "0");
  return *this;
}

JournalBuilder& JournalBuilder::streamed_block(std::string_view name, std::string_view content) {
  engine::StringBuffer buffer;
  buffer.write(content);
  engine::compress_block(buffer, archive_, "0", name);
  return *this;
}

JournalBuilder& JournalBuilder::raw_bytes(std::string_view bytes) {
  archive_.write(bytes);
  return *this;
}

std::string with_endless_context_program(std::string archive) {
  using namespace engine::block_format;
  const size_t model = archive.rfind(kLocatorTag) + kLocatorTag.size() + kBlockMarker.size() + 2;  // level, type
  engine::StringBuffer in;
  in.write(std::string_view(archive).substr(model));
  const engine::ModelHeader header = engine::read_header(in);
  const size_t hcomp = model + 2 + header.hsize() - header.hcomp.size();
  return archive.replace(hcomp, 2, "\x3F\xFE");
}

std::string with_last_blocks_joined(std::string_view archive, int count, std::string_view config) {
  size_t start = archive.size();
  for (int block = 0; block < count; ++block) start = archive.rfind(engine::block_format::kLocatorTag, start - 1);
  engine::StringBuffer in, out;
  in.write(archive.substr(start));
  out.write(archive.substr(0, start));
  engine::BlockDecompressor reader(&in);
  engine::BlockCompressor writer;
  writer.set_output(&out);
  writer.write_locator_tag();
  writer.begin_block_from_config(config);
  while (reader.find_block()) {
    for (engine::StringWriter name; reader.read_segment_name(&name); name.text.clear()) {
      engine::StringWriter comment;
      engine::StringBuffer content;
      reader.read_segment_comment(&comment);
      reader.set_output(&content);
      reader.decompress();
      writer.begin_segment(name.text, comment.text);
      writer.set_input(&content);
      writer.compress_input();
      writer.end_segment(reader.read_segment_end());
    }
  }
  writer.end_block();
  return std::string(out.view());
}
