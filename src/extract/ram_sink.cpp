/*
 * Gives a file a zero-filled buffer when its first piece arrives; several workers may then copy
 * into it at once, since planned pieces cover separate ranges. The contents are read after that,
 * until release frees them.
 */
#include "extract/ram_sink.h"

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/run_end.h"
#include "options/options.h"

namespace extract {

void RamSink::place(const Piece& piece, std::span<const Run> runs, const BlockReader& block, size_t) {
  RamFile& file = files_[piece.file->number];
  // Other workers with a piece of the same file wait here until the allocation has been tried.
  std::call_once(file.allocated, [&] { allocate(file, piece.file->size()); });
  if (!file.buffer) {
    print_message("35254: Guru data is null\n");
    stop_with_failure();
  }
  for (const Run& run : runs) {
    const std::string_view bytes = block.fragments(run.first_id, run.count);
    if (is_all_zeros(bytes)) continue;
    char* next = file.buffer.get() + run.offset;
    // copy returns the number of bytes copied, so 4 bytes at offset 8 with 3 repeats fill 8 to 19.
    for (uint32_t i = 0; i < run.repeats; ++i) next += bytes.copy(next, bytes.size());
  }
  piece.file->placed += piece.fragments;
}

void RamSink::allocate(RamFile& file, int64_t size) {
  // calloc may return null for a size of 0, which would pass for a lack of memory.
  file.buffer.reset(static_cast<char*>(std::calloc(static_cast<size_t>(std::max<int64_t>(size, 1)), 1)));
  if (!file.buffer) return print_message("35250: GURU on malloc\n");
  file.capacity = size;
  ramdisk_bytes_ += size;
  print_debug2("23000: allocated %21s data %s\n", format_thousands(size).c_str(),
               format_thousands(reinterpret_cast<int64_t>(file.buffer.get())).c_str());
}

// An empty file has capacity 0 whether or not it got a buffer, so its view is empty.
std::string_view RamSink::content(const PlannedFile& file) const {
  return {files_[file.number].buffer.get(), static_cast<size_t>(files_[file.number].capacity)};
}

// The once flags stay set, so a slot cannot be filled again after this.
void RamSink::release() {
  for (RamFile& file : files_) {
    if (!file.buffer) continue;
    file.buffer.reset();
    ramdisk_bytes_ -= file.capacity;
    print_debug2("38828: Deallocated  %s\n", format_thousands(file.capacity).c_str());
    file.capacity = 0;
  }
}

}  // namespace extract
