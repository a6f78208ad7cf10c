/*
 * Prints the file, fragment and block tables of an index as labelled lines for debugging. The
 * three dump functions are independent, take the index as const and can be called in any order.
 * Numbers mostly go through print_field(), which keeps the columns aligned.
 */
#include "inspect/index_dump.h"

#include "archive/record_collector.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"

namespace inspect {
namespace {

// The remark follows the number directly, so it must bring its own leading space.
void print_field(const char* label, int64_t value, const char* remark = "") {
  print_message("%s %21s%s\n", label, format_thousands(value).c_str(), remark);
}

// The count is of the whole file's fragments, not of those in one block, so dump_blocks() repeats
// the same lines under each block.
void dump_block_file(const std::string& name, const DT& entry) {
  print_message("91624: %21s  %s\n", format_thousands(entry.size).c_str(), name.c_str());
  print_message("91739: fragct %21s:", format_thousands(std::ssize(entry.ptr)).c_str());
  count_fragment_runs(entry.ptr, true);
  print_message("\n");
}

}  // namespace

void dump_dt(const DTMap& table) {
  print_message("91598: *** dt decoder size %s\n", format_thousands(std::ssize(table)).c_str());
  for (const auto& [name, entry] : table) {
    print_message("91601: ht           %s\n", name.c_str());
    print_field("91601:         date", entry.date);
    print_field("91601:         size", entry.size);
    print_field("91601:         attr", entry.attr);
    print_field("91601:         data", entry.data);
    print_field("91601: ptr size    ", std::ssize(entry.ptr));
    // The label is a temporary string that lives until the call ends, so its c_str() stays valid.
    for (size_t i = 0; i < entry.ptr.size(); ++i) print_field(format_text("91601: %08zu", i).c_str(), entry.ptr[i]);
  }
}

void dump_ht(const ArchiveIndex& index) {
  print_message("91595: *** ht decoder size %s\n", format_thousands(std::ssize(index.ht)).c_str());
  for (size_t id = 0; id < index.ht.size(); ++id) {
    print_message("91647: ht %08zu usize %10s %s\n", id, format_thousands(index.ht[id].usize).c_str(),
                  lower_copy(format_hex_bytes(index.ht[id].sha1)).c_str());
  }
}

void dump_blocks(const ArchiveIndex& index, const DTMap::value_type* file) {
  print_message("91621: *** block decoder size %s\n", format_thousands(std::ssize(index.block)).c_str());
  for (size_t number = 0; number < index.block.size(); ++number) {
    const Block& block = index.block[number];
    print_message("91624: block %08zu\n", number);
    print_field("91624: offset    ", block.offset, " (location in archive)");
    print_field("91624: usize     ", block.usize, (" => bsize " + format_thousands(block.bsize)).c_str());
    print_field("91624: start     ", block.start, " (index in ht of first frag)");
    // With a file, each block is shown as wanted in full: a block of 40 fragments prints 40 here,
    // and 0 without a file.
    print_field("91624: size      ", file != nullptr ? block.frags : 0, " (fragment to decompress)");
    print_field("91624: frags     ", block.frags, " (fragments in block)");
    // This zero and the state are constants, not read from the block: they show the position
    // before any extraction.
    print_field("91624: extracted ", 0, " (fragments decompressed OK)");
    print_field("91624: state     ", 0);
    print_field("91624: files#    ", file != nullptr ? 1 : 0, " (list of files pointing here)");
    if (file != nullptr) dump_block_file(file->first, file->second);
  }
}

}  // namespace inspect
