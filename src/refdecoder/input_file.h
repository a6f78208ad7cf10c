#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "refdecoder/aes_ctr.h"
#include "refdecoder/digests.h"
#include "refdecoder/reader.h"

namespace refdecoder {

// One archive file, plain or encrypted; a multipart pattern is just a name. The count includes the salt.
class RefInputFile : public RefReader {
 public:
  // A file that cannot be read at all is reported on standard error and then reads as empty; a read that fails later
  // is a RefError. With a password, reads the salt or fails with "no salt". A wrong password yields wrong bytes.
  void open(const std::string& path, const std::optional<RefSHA256::Digest>& password_hash);

  // In bytes; -1 when the file is not open.
  int64_t size() const { return size_; }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  static constexpr size_t kSaltSize = 32;

  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void unlock(Bytes password_hash);
  Bytes fetch(uint64_t offset) override;

  std::string path_;
  std::unique_ptr<std::FILE, Close> file_;
  int64_t size_ = -1;
  std::optional<RefAesCtr> cipher_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBufferSize);
};

}  // namespace refdecoder
