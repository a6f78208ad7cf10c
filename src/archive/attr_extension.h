#pragma once

// The attribute field of a file record: the attribute word and, behind it, an extension with the file's hash, CRC-32
// and dates. Its layout follows the hash type that add ran with, and is recognised from its own bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/streams.h"

// What add learnt of a file while reading it.
struct FileChecks {
  std::string hexhash;  // of g_tamlootype, or its "!ERROR!" placeholder
  uint32_t filecrc32 = 0;
  uint32_t fragments_crc32 = 0;  // combined from its fragments under -verify or -collision; -verify stores this one
  int64_t creationdate = 0;
  int64_t accessdate = 0;
  bool isadded = false;  // the name had no live record before
};

// These write a whole field, its length included; an empty one unless the word is a 'u' or a 'w' one.
void write_plain_attr(engine::Writer& out, int64_t attr);
void write_extended_attr(engine::Writer& out, int64_t attr, std::string_view extension);
// In the layout of g_tamlootype. `name` is only for messages.
void encode_attr_extension(engine::Writer& out, int64_t attr, const FileChecks& checks, std::string_view name);

struct DecodedExtension {
  static constexpr int kNoHash = -1;

  int type = kNoHash;    // the hash type's number
  std::string hashtype;  // and its name; "WINXXHASH64" for type 9
  std::string hexhash;
  std::string hexcrc32;  // eight blanks for a folder; empty when the record has none
  int64_t creationdate = 0;
  int64_t accessdate = 0;
  uint32_t layout_version = 0;
  bool isordered = false;  // read from standard input
  bool isadded = false;

  // Whether add stored the placeholder, which the binary layouts turn into zeros, in place of a digest.
  bool hashing_failed() const;
  // Whether there is a digest to compare a file with, and the registered name of the algorithm to use.
  bool has_usable_hash() const { return !hashtype.empty() && !hexhash.empty() && !hashing_failed(); }
  std::string algorithm() const;
  // Nothing for a folder or a record without one.
  std::optional<uint32_t> crc32() const;
  // Whether the stored CRC-32 says that bytes with this one are not the file. Old records that changed only a file's
  // attributes hold zero, which says nothing.
  bool contradicts(uint32_t crc32) const;
};

// Takes DT::extension. Bytes of no known layout, or too few for theirs, give kNoHash.
DecodedExtension decode_attr_extension(std::string_view extension, bool is_folder = false);
// Whether the bytes are too few for any layout: a record with the attributes alone, as -715 and -nochecksum store.
bool lacks_hash_layout(std::string_view extension);
// Whether the extension says that the name had a live record before, which only the binary layouts can. It is much
// cheaper than decoding.
bool records_an_update(std::string_view extension);
