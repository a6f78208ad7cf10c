// Reads an archive's index, and then everything that the index leads to. The input is a byte of switches and a script.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "archive/block_reader.h"
#include "archive/journal_format.h"
#include "archive/journal_reader.h"
#include "fuzz/journal_script.h"
#include "options/options.h"

namespace {

// The name of a file in memory that now holds these bytes.
std::string store(const std::string& bytes) {
  static const int file = memfd_create("archive", 0);
  if (ftruncate(file, 0) != 0 || pwrite(file, bytes.data(), bytes.size(), 0) != std::ssize(bytes)) std::abort();
  return "/proc/self/fd/" + std::to_string(file);
}

JournalQuery choose_query(uint8_t switches) {
  JournalQuery query;
  query.all = switches & 1 ? 4 : 0;
  query.versioned_names = switches & 2;
  query.counts_name_kinds = g_stat = switches & 4;
  query.skip_names = switches & 8;
  if (switches & 16) query.until = switches >> 5;
  return query;
}

void read_files(const std::string& archive, const ArchiveIndex& index, uint32_t all) {
  const InputArchive in(archive);
  const bool has_sound_blocks = find_block_list_fault(index) == nullptr;
  for (const auto& [name, entry] : index.dt) {
    decode_attr_extension(entry.extension, name.ends_with('/')).crc32();
    records_an_update(entry.extension);
    is_virtual_name(name, entry.date, all);
    if (!has_sound_blocks || entry.size < 0) continue;
    try {
      read_stored_file(in, index, entry);
    } catch (const std::exception&) {  // damage that was noticed
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes = build_archive({reinterpret_cast<const char*>(data) + 1, size - 1});
  if (!bytes.starts_with('7') && !bytes.starts_with('z')) return 0;  // the reader would ask for a password
  const std::string archive = store(bytes);
  const JournalQuery query = choose_query(data[0]);
  ArchiveIndex index;
  JournalSummary summary;
  try {
    summary = read_archive(archive, query, index);
  } catch (const std::exception&) {
    return 0;
  }
  if (summary.end_offset < 0 || summary.end_offset > std::ssize(bytes)) std::abort();  // add would write there
  read_files(archive, index, query.all);
  return 0;
}
