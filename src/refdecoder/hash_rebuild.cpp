/*
 * Puts the files of a journal together again from their fragments and hashes them with the
 * algorithm that each stored hash names. HashRebuild walks the file table once, collects views of
 * a file's fragments, gets the digest from digest_of and appends a RebuiltFile. No fragment is
 * copied, and the results hold pointers into the JournalContents, which must therefore outlive
 * them and stay unchanged. The list is sorted at the end, after the last file has been added.
 */
#include "refdecoder/hash_rebuild.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "hash/hasher.h"
#include "refdecoder/digests.h"
#include "refdecoder/stopwatch.h"

namespace refdecoder {
namespace {

using Pieces = std::vector<Bytes>;

// Feeding the fragments in order gives the digest of the joined file, without joining it in
// memory. With no pieces it is the digest of the empty message.
template <typename Sha>
std::string own_digest(const Pieces& pieces) {
  Sha sha;
  for (const Bytes piece : pieces) sha.write(piece);
  return format_hex_bytes(sha.result());
}

std::string shared_digest(int type, const Pieces& pieces) {
  tamlo_do_hash hasher = tamlo_do_hash::from_id(type);
  hasher.init();
  for (const Bytes piece : pieces) hasher.update(text_of(piece));
  return hasher.finalize();
}

// Empty for a type that no archive stores a hash of. The shared SHA-1 and SHA-256 are the engine's, so they are not
// used here.
std::string digest_of(int type, const Pieces& pieces) {
  if (type < kHashXxh64 || type > kHashSha1B) return "";
  if (type == kHashSha1 || type == kHashSha1B) return own_digest<RefSHA1>(pieces);
  if (type == kHashSha256 || type == kHashSha256B) return own_digest<RefSHA256>(pieces);
  // Both XXH64 types are computed by the same hasher, so the Windows one is mapped to the plain
  // one first.
  return shared_digest(type == kHashWindowsXxh64 ? kHashXxh64 : type, pieces);
}

// The two marks count anywhere in the name; a folder is known by its final slash.
bool is_left_out(std::string_view name) {
  return contains(name, ":$DATA") || contains(name, ".zfs") || name.ends_with('/');
}

class HashRebuild {
 public:
  explicit HashRebuild(const JournalContents& contents) : contents_(contents) {}

  RebuiltHashes run() && {
    unsigned position = 0;
    for (const auto& [name, file] : contents_.files()) {
      // Left-out and deleted entries advance the position too, because the progress line sets it
      // against the size of the whole table.
      ++position;
      if (file.date != 0 && !is_left_out(name)) rebuild(name, file, position);
    }
    if (unknown_types_ > 0) {
      print_message("\n");
      print_message(
          "53651: *** WARNING UNKNOWN TAMLOOTYPE %s. Maybe the archive is done with a newer kelvarium version?\n",
          format_thousands(unknown_types_).c_str());
    }
    // The c_str() view ends at the first NUL, so bytes behind it do not affect the order. Files
    // with equal keys stay in name order, since the table is a map sorted by name and the sort is
    // stable.
    std::ranges::stable_sort(result_.files, {},
                             [](const RebuiltFile& file) { return std::string_view(file.extension->c_str()); });
    return std::move(result_);
  }

 private:
  void rebuild(const std::string& name, const JournalContents::File& file, unsigned position) {
    const Stopwatch stopwatch;
    Pieces pieces;
    int64_t size = 0;
    for (const uint32_t id : file.fragment_ids) size += pieces.emplace_back(contents_.fragment_data(id)).size();

    // This reference is good only until the next emplace_back, which may move the vector's
    // elements.
    RebuiltFile& rebuilt = result_.files.emplace_back(RebuiltFile{&name, &file.extension});
    const DecodedExtension stored = rebuilt.stored();
    rebuilt.hash = digest_of(stored.type, pieces);
    // A file of unknown type stays in the list with an empty hash, but its size is not added to
    // hashed_bytes.
    if (rebuilt.hash.empty()) {
      print_message("\n");
      print_message("25904: WARN UNKNOWN TAMLOOTYPE %d (maybe newer kelvarium archive?)\n", stored.type);
      ++unknown_types_;
    } else {
      result_.hashed_bytes += size;
    }
    print_verbose("56599: File <<%-20s>> %08u of %08lld (%20s) %1.3f %s\n", stored.hashtype.c_str(), position,
                  static_cast<long long>(contents_.files().size()), format_thousands(size).c_str(), stopwatch.seconds(),
                  name.c_str());
  }

  const JournalContents& contents_;
  RebuiltHashes result_;
  int64_t unknown_types_ = 0;
};

}  // namespace

DecodedExtension RebuiltFile::stored() const {
  std::string padded = *extension;
  // Fills up with NULs to the fixed 550 bytes. Nothing is cut off, because the journal reader
  // keeps no more than that of an extension.
  padded.resize(JournalContents::kMaxExtensionSize);
  return decode_attr_extension(padded);
}

RebuiltHashes rebuild_hashes(const JournalContents& contents) {
  print_message("56373: Second stage: rebuilding hashes\n");
  const Stopwatch stopwatch;
  RebuiltHashes hashes = HashRebuild(contents).run();
  print_message("56609: Calc time (hash rebuild from fragments) %f hashed bytes %s\n", stopwatch.seconds(),
                format_thousands(hashes.hashed_bytes).c_str());
  return hashes;
}

}  // namespace refdecoder
