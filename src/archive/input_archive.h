#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/part_placement.h"
#include "archive/parts.h"
#include "engine/aes_ctr.h"
#include "engine/key_derivation.h"
#include "engine/streams.h"
#include "foundation/file.h"

// The plain bytes of an archive, be it one file or numbered parts, encrypted or not. Offsets count from the first
// byte of part 1. An encrypted stream starts with its 32-byte salt in the clear, and every later byte is XORed with
// the AES-256-CTR keystream at its offset, as it was written: a part that has moved since is decrypted where its first
// block says it was written. A wrong password is not noticed here: it merely yields garbage.
//
// Reads are unbuffered. The stream ends where the parts ended when it was opened. Every failure of the file system,
// a part that has shrunk included, is a FileError and is never mistaken for the end of the stream.
// One thread at a time may use a stream; a copy is a second, independent stream, and costs no system call.
class InputArchive final : public engine::Reader {
 public:
  // Decrypts with g_key. When that is absent and the archive looks encrypted, asks for the password and sets g_key.
  // Starts behind the salt, or at 0. Throws FileError when part 1 is missing; ask find_parts() first to avoid that.
  explicit InputArchive(const std::string& pattern);
  InputArchive(const InputArchive& other);
  InputArchive& operator=(const InputArchive&) = delete;

  // Always throws: read in bulk.
  int get() override;
  // Goes on across parts, so it returns fewer than `count` bytes only at the end of the stream.
  size_t read(char* bytes, size_t count) override;

  // An offset beyond the end is allowed, and nothing can be read there.
  void seek(int64_t offset);
  int64_t tell() const { return offset_; }
  // The size of all parts, salt included.
  int64_t totalsize() const { return layout_->ends.back(); }
  // That size as it is now, which a writer may have changed since the stream was opened. Throws FileError.
  int64_t current_size() const;
  const std::vector<FileEntry>& parts() const { return layout_->parts; }
  // The parts, by index, that cannot be decrypted, as where they were written is not known.
  const std::vector<size_t>& unplaced_parts() const { return layout_->places.unplaced; }
  // Absent unless the stream is decrypted.
  const std::optional<engine::Salt>& salt() const { return layout_->salt; }

 private:
  struct Layout {
    std::string pattern;
    std::vector<FileEntry> parts;
    std::vector<int64_t> ends;  // the offset behind each part
    PartPlaces places;          // in the keystream, when the stream is decrypted
    std::optional<engine::Salt> salt;
    std::optional<engine::AesCtr> aes;
  };

  static std::shared_ptr<const Layout> open_layout(const std::string& pattern);
  size_t read_from_one_part(char* bytes, size_t count);

  std::shared_ptr<const Layout> layout_;
  int64_t offset_ = 0;
  File file_;  // part number `open_part_` + 1, once it has been read from
  size_t open_part_ = 0;
};

// The salt of an encrypted archive never begins with the first byte of a block, 'z', or of its tag, '7'. A plain
// archive that begins so, but not with a whole block, is damaged, not encrypted. So is one whose first block begins
// with its tag save for a damaged byte or two: a salt comes that close to it once in 2^100.
bool begins_like_a_plain_archive(std::string_view head);
// How many bytes of an archive's start that judgement reads.
inline constexpr size_t kPlainArchiveHead = 16;

// Whether an existing file starts unlike any plain archive. Stops the run when it cannot be opened.
bool check_if_password(const std::string& name);

// The first 32 bytes of a file; nothing when it is shorter. Throws FileError.
std::optional<engine::Salt> read_salt(const std::string& name);

// Whether `next` goes on with the journal of the archive `name`, as the next part of a multipart archive would: its
// first block is the c block of a version whose first new fragment is not the first of an archive, nor beyond
// `next_fragment`, the one that `name` would number next. Throws FileError.
bool continues_journal(const std::string& name, const std::string& next, uint32_t next_fragment);

// Turns the salt of an archive into that of its index file, and back. The two must not share a keystream.
[[nodiscard]] engine::Salt index_salt(engine::Salt salt);
