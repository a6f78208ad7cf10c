/*
 * Supplies the bytes of an archive file piece by piece, decrypting them on the way if a password
 * was given. open must come first; with a password it reads the salt at once and sets up the
 * cipher that fetch then applies to later pieces.
 */
#include "refdecoder/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "refdecoder/error.h"
#include "refdecoder/key_derivation.h"

namespace refdecoder {

void RefInputFile::open(const std::string& path, const std::optional<RefSHA256::Digest>& password_hash) {
  path_ = path;
  file_.reset(std::fopen(path.c_str(), "rb"));
  if (!file_) return std::perror(path.c_str());
  if (struct stat status; fstat(fileno(file_.get()), &status) == 0) size_ = status.st_size;
  if (password_hash) unlock(*password_hash);
}

void RefInputFile::unlock(Bytes password_hash) {
  // The cipher is still empty here, so the salt arrives as it is in the file. Its first eight
  // bytes also serve as the cipher's nonce.
  const Bytes salt = take(kSaltSize);
  if (salt.size() != kSaltSize) ref_fail("no salt");
  cipher_.emplace(ref_derive_key(password_hash, salt), salt.first<8>());
}

Bytes RefInputFile::fetch(uint64_t offset) {
  if (!file_) return {};
  // The first piece ends with the salt, so that nothing is read before its key is known.
  const size_t length = std::fread(buffer_.data(), 1, offset == 0 ? kSaltSize : kBufferSize, file_.get());
  if (std::ferror(file_.get())) {
    if (offset > 0) ref_fail(std::strerror(errno));
    std::perror(path_.c_str());
    file_.reset();
    return {};
  }
  // The piece is a view of buffer_, which the next fetch overwrites. The keystream position is the
  // offset in the file, salt included, so the first byte behind the salt uses position 32.
  const std::span piece(buffer_.data(), length);
  if (cipher_) cipher_->xor_keystream(piece, offset);
  return piece;
}

}  // namespace refdecoder
