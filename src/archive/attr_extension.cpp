/*
 * Turns what add learnt of a file into the attribute field of its record, and turns the bytes
 * behind the attribute word back into a hash, a CRC-32 and dates. Writing goes from
 * encode_attr_extension through an ExtensionEncoder, which picks one of four layouts by hash type,
 * to write_extended_attr, which puts the length and the word in front. Reading starts at
 * decode_attr_extension, which is given no hash type and so tells the layouts apart by their first
 * bytes. Both directions share the offsets below, so changing one of them misreads the records
 * already stored.
 */
#include "archive/attr_extension.h"

#include <algorithm>
#include <array>

#include "archive/journal_format.h"
#include "engine/error.h"
#include "foundation/console.h"
#include "foundation/numbers.h"
#include "foundation/text.h"
#include "hash/registry.h"
#include "options/options.h"

namespace {

constexpr size_t kCrcDigits = 8;
constexpr std::string_view kFolderCrc = "        ";

// Offsets in the four layouts.
namespace legacy {
// Bytes 40 and 49 must stay zero: the decoder accepts the hash name and the CRC text only if they
// are.
constexpr size_t kHash = 8, kHashGuard = 40, kCrc = 41, kSize = 50;
}
namespace coded {
// kCreation lies inside the room for the hash: 64 digits from offset 2 run to 65, across the date
// at 34. A code therefore stands for a long hash or for a date, not for both.
constexpr size_t kHash = 2, kCreation = 34, kGuard = 66, kCrc = 67, kSize = 76;
}
namespace v3 {  // all but kHash count from the hash's width
// With a 64-digit hash the CRC text starts at 68, the creation date at 86, and the whole takes 126
// bytes.
constexpr size_t kHash = 2, kCrc = 4, kOrdered = 14, kVersion = 18, kCreation = 22, kAccess = 30, kSpare = 38;
constexpr size_t kSize = 62;
constexpr uint32_t kLayoutVersion = 1440408;
constexpr int kPosixRecordSize = 360;
}  // namespace v3
namespace binary {
// The 32 bytes between kHash and kCrc limit a digest to 64 hex digits. The size equals the legacy
// one, so the length cannot tell the two apart; the first byte does.
constexpr size_t kHash = 2, kCrc = 34, kCreation = 38, kOrdered = 46, kAdded = 47, kMark = 49, kSize = 50;
}

bool has_v3_layout(int type) { return type >= kHashWhirlpool && type <= kHashHighway256; }
bool has_binary_layout(int type) { return type >= kHashXxh64B && type <= kHashSha1B; }

struct CodedType {
  int type;
  std::string_view code;
  const char* trace;
  // Refers to the global switch itself, so that encoding sees its value at that moment and not the
  // one from when the table was built.
  const bool& traced;
};
const std::array<CodedType, 6> kCodedTypes = {{
    {kHashSha1, "08", "48341: Model8: SHA1", g_debug3},
    {kHashSha256, "04", "48357: Mode4: SHA256", g_debug3},
    {kHashXxh3, "09", "48557: Mode5: XXH3:", g_debug},
    {kHashBlake3, "03", "48541: Mode6: BLAKE3", g_debug},
    {kHashSha3, "02", "48372: Mode7: SHA3", g_debug3},
    {kHashMd5, "01", "48387: Mode8: MD5", g_debug3},
}};
constexpr std::string_view kWindowsXxh64Code = "10";
constexpr std::string_view kWindowsXxh64Name = "WINXXHASH64";

// The low byte tells the kind of word: a 'u' has two more bytes above it, a 'w' four. Any other
// word has length 0 and is not stored.
size_t attribute_length(int64_t attr) { return (attr & 0xFF) == 'u' ? 3 : (attr & 0xFF) == 'w' ? 5 : 0; }

// Builds one extension. Whatever is not put stays zero, which also ends the texts.
class ExtensionEncoder {
 public:
  // Keeps a reference to the checks, which must outlive the encoder. The name is copied only when
  // g_debug is set, as it goes nowhere but into traces.
  ExtensionEncoder(const FileChecks& checks, std::string_view name)
      : checks_(checks), name_(g_debug ? name : ""), crc_(g_verify ? checks.fragments_crc32 : checks.filecrc32) {}

  // Works once, on a temporary, because it moves the finished bytes out. A hash with the wrong
  // number of digits becomes the placeholder, so that an odd length cannot shift or overrun the
  // fields behind it.
  std::string encode(const HashTypeEntry& type) && {
    // A file that was not hashed at all gets the placeholder too.
    hash_ = checks_.hexhash.size() == static_cast<size_t>(type.width) ? checks_.hexhash : type.placeholder();
    if (has_binary_layout(type.number)) {
      encode_binary(type.number);
    } else if (has_v3_layout(type.number)) {
      encode_v3(type.number);
    } else if (const auto coded = std::ranges::find(kCodedTypes, type.number, &CodedType::type);
               coded != kCodedTypes.end()) {
      encode_coded(*coded);
    } else {
      // Takes every type that is left. This layout has no code of its own, so a new hash type that
      // reaches it would be read back as XXHASH64.
      encode_legacy(type.number);
    }
    return std::move(bytes_);
  }

 private:
  // Replaces as many bytes as the text has, so the length stays as it was. bytes_ must have its
  // full size before the first put.
  void put_text(size_t offset, std::string_view text) { bytes_.replace(offset, text.size(), text); }
  // T sets the width of the field: eight bytes for a date, four for a CRC. It has to be spelled
  // out where the argument's own type is not that of the field, as for kOrdered.
  template <typename T>
  void put_number(size_t offset, T value) {
    engine::store_little_endian(&bytes_[offset], static_cast<std::make_unsigned_t<T>>(value));
  }

  void encode_legacy(int type) {
    bytes_.resize(legacy::kSize);
    put_text(legacy::kCrc, format_hex32(crc_));
    // The hash field stays zero here, and decode_legacy takes a zero at kHash to mean that there
    // is no hash.
    if (type == kHashCrc32) {
      print_debug3("48312: Mode1: CRC32 by frag <<%08X>> %s\n", crc_, name_.c_str());
      return;
    }
    put_text(legacy::kHash, hash_);
    print_debug3("48327: Mode2:  XXHASH64: <<%s>> CRC32 <<%08X>> %s\n", hash_.c_str(), crc_, name_.c_str());
  }

  // A hash shorter than 64 digits is ended by the zeros behind it; one of 64 reaches byte 65 and
  // is ended by the zero at kGuard.
  void encode_coded(const CodedType& type) {
    bytes_.resize(coded::kSize);
    put_text(0, type.code);
    put_text(coded::kHash, hash_);
    put_text(coded::kCrc, format_hex32(crc_));
    if (type.traced) print_message("%s <<%s>> CRC32 <<%08X>> %s\n", type.trace, hash_.c_str(), crc_, name_.c_str());
  }

  void encode_v3(int type) {
    const size_t width = hash_.size();
    bytes_.resize(width + v3::kSize);
    bytes_[0] = g_tar ? '4' : '3';
    // A letter in second place keeps two_digit_code from taking these bytes for a binary layout.
    bytes_[1] = static_cast<char>('A' + type);
    put_text(v3::kHash, hash_);
    put_text(width + v3::kCrc, format_hex32(crc_));
    put_number<uint32_t>(width + v3::kOrdered, g_stdin);
    put_number(width + v3::kVersion, v3::kLayoutVersion);
    put_number(width + v3::kCreation, checks_.creationdate);
    put_number(width + v3::kAccess, checks_.accessdate);
    if (g_debug3) trace_v3(type);
  }

  void trace_v3(int type) const {
    const std::string code = bytes_.substr(0, v3::kHash);
    const size_t width = hash_.size();
    print_message("\n");
    print_message("45487: thehash    %s\n", hash_.c_str());
    print_message("45487: writtencrc %08X\n", crc_);
    print_message("45492: MYCODE |%s|\n", code.c_str());
    print_message("45503: Offset1 (after mycode) %3zu\n", v3::kHash);
    print_message("45507: Offset2 (after hash)   %3zu\n", width + v3::kCrc);
    print_message("45512: Offset3 (after CRC)    %3zu\n", width + v3::kOrdered);
    print_message("45512: Offset4 (after ordered)%3zu\n", width + v3::kVersion);
    print_message("45524: Offset5 (after version)%3zu\n", width + v3::kCreation);
    print_message("45524: Offset6 (after cdate)  %3zu\n", width + v3::kAccess);
    print_message("45531: Offset6 (after adate)  %3zu\n", width + v3::kSpare);
    print_message("45537: Offset7 (after spare)  %3zu\n", bytes_.size());
    print_message("45546: To write %08zu   header %08zu + sizeof %08d\n", bytes_.size(), bytes_.size(),
                  v3::kPosixRecordSize);
    print_message("45557: Mode |%s| %s <<%s>> CRC32 <<%08X>> %s\n", code.c_str(), hash_type_display_name(type).c_str(),
                  hash_.c_str(), crc_, name_.c_str());
  }

  void encode_binary(int type) {
    bytes_.resize(binary::kSize);
    // The number must have exactly two digits, since the digest starts at offset 2 and the decoder
    // reads two.
    put_text(0, std::to_string(type));
    // The placeholder is stored as zeros.
    if (!hash_.starts_with('!')) {
      // Two digits make one byte: 40 digits fill 20 of the 32 bytes, and the rest stay zero.
      parse_hex_bytes(hash_, {reinterpret_cast<uint8_t*>(&bytes_[binary::kHash]), hash_.size() / 2});
    }
    put_number(binary::kCrc, crc_);
    put_number(binary::kCreation, checks_.creationdate);
    bytes_[binary::kAdded] = checks_.isadded;
    bytes_[binary::kMark] = 1;  // where the legacy layout has the zero that ends its CRC text
    print_debug3("48327: Mode14:  BINARY: <<%s>> CRC32 <<%08X>> %s\n", hash_.c_str(), crc_, name_.c_str());
  }

  const FileChecks& checks_;
  const std::string name_;
  const uint32_t crc_;
  std::string hash_;
  std::string bytes_;
};

void report_crc_mismatch(const FileChecks& checks, std::string_view name) {
  print_message("\n");
  print_naming({name}, "48297: GURU-C: on file %s\n", std::string(name).c_str());
  print_message("48298: GURU: CRC-32 from fragments %08X\n", checks.fragments_crc32);
  print_message("49299: GURU: CRC-32 from file      %08X\n", checks.filecrc32);
}

// The decoders below get at least the bytes of their layout.

std::string text_at(std::string_view bytes, size_t offset) {
  // The offset must lie within the bytes. If no zero follows, the text runs to their end.
  bytes.remove_prefix(offset);
  return std::string(bytes.substr(0, bytes.find('\0')));
}

uint32_t word_at(std::string_view bytes, size_t offset) { return engine::load_little_endian<uint32_t>(&bytes[offset]); }
int64_t date_at(std::string_view bytes, size_t offset) { return static_cast<int64_t>(read_u64_le(&bytes[offset])); }

std::string crc_text_at(std::string_view bytes, size_t offset) {
  // The zero behind the eight digits shows that this is text. If binary bytes are read as legacy,
  // the 1 at kMark stands there (41 + 8 = 49), and the result is empty rather than raw bytes
  // passed off as digits.
  return bytes[offset + kCrcDigits] == 0 ? text_at(bytes, offset) : "";
}

DecodedExtension decode_binary(std::string_view bytes, const HashTypeEntry& type) {
  // The width counts hex digits, so a type of 40 digits has its digest in the 20 bytes from offset
  // 2.
  const std::string_view stored = bytes.substr(binary::kHash, static_cast<size_t>(type.width) / 2);
  const std::vector<uint8_t> digest(stored.rbegin(), stored.rend());
  return {.type = type.number,
          .hashtype = type.name,
          .hexhash = format_hex_bytes(digest),
          .hexcrc32 = format_hex32(word_at(bytes, binary::kCrc)),
          .creationdate = date_at(bytes, binary::kCreation),
          .isordered = bytes[binary::kOrdered] != 0,
          .isadded = bytes[binary::kAdded] != 0};
}

DecodedExtension decode_legacy(std::string_view bytes) {
  DecodedExtension decoded;
  decoded.hexcrc32 = crc_text_at(bytes, legacy::kCrc);
  // The other layouts begin with a digit, so a first byte of zero marks this one. When the guard
  // is not zero the type is set but its name stays empty, and has_usable_hash() then says no.
  if (bytes[0] == 0 && bytes[legacy::kHash] != 0) {
    decoded.type = kHashXxh64;
    if (bytes[legacy::kHashGuard] == 0) decoded.hashtype = hash_type_name(kHashXxh64);
    decoded.hexhash = text_at(bytes, legacy::kHash);
  }
  return decoded;
}

DecodedExtension decode_coded(std::string_view bytes, int type) {
  // The caller has made sure of 50 bytes only and this layout needs 76, so the length is tested
  // before the guard is read.
  if (bytes.size() < coded::kSize || bytes[coded::kGuard] != 0) return {};
  const bool from_windows = type == kHashWindowsXxh64;
  // The date is read for the Windows code alone. For the others offset 34 can fall inside the
  // digest: the 40 digits of a SHA-1 run to byte 41.
  return {.type = type,
          .hashtype = from_windows ? std::string(kWindowsXxh64Name) : hash_type_name(type),
          .hexhash = text_at(bytes, coded::kHash),
          .hexcrc32 = crc_text_at(bytes, coded::kCrc),
          .creationdate = from_windows ? date_at(bytes, coded::kCreation) : 0};
}

DecodedExtension decode_v3(std::string_view bytes) {
  const bool with_posix = bytes[0] == '4';
  if (with_posix) {
    print_debug2("39662: decode a TAMLOOFFSETV3 with posix\n");
  } else {
    print_debug2("39665: decode a TAMLOOFFSETV3 only header\n");
  }
  // A byte below 'A' gives a negative number, which the range check refuses along with letters
  // that are too high.
  const int number = bytes[1] - 'A';
  if (!has_v3_layout(number)) {
    print_debug("39675: GURU cannot find expectedtamlootype %d\n", number);
    return {};
  }
  // Dereferenced without a test, so every number that has_v3_layout accepts must be in the
  // registry.
  const HashTypeEntry& type = *find_hash_entry(number);
  print_debug2("39670: expectedtamlootype %d => |%-15s| len %03d\n", number, type.name, type.width);
  const auto width = static_cast<size_t>(type.width);
  // The spare bytes are not required. The access date is the last field read and ends at width +
  // 38, so 102 bytes are enough for a 64-digit hash.
  if (bytes.size() < width + v3::kSpare) return {};
  const DecodedExtension decoded{.type = number,
                                 .hashtype = type.name,
                                 .hexhash = text_at(bytes, v3::kHash),
                                 .hexcrc32 = text_at(bytes, width + v3::kCrc),
                                 .creationdate = date_at(bytes, width + v3::kCreation),
                                 .accessdate = date_at(bytes, width + v3::kAccess),
                                 .layout_version = word_at(bytes, width + v3::kVersion),
                                 .isordered = word_at(bytes, width + v3::kOrdered) != 0};
  print_debug2("39724: Ordered stream %08d\n", decoded.isordered);
  print_debug2("39728: Version number %08u\n", decoded.layout_version);
  print_debug2("39734: cdate %s\n", format_thousands(decoded.creationdate).c_str());
  print_debug2("39736: adate %s\n", format_thousands(decoded.accessdate).c_str());
  if (with_posix) print_debug2("39742: Taking posix too @ offset position %08zu\n", width + v3::kSize);
  return decoded;
}

// The two digits that begin most layouts; 0 for anything else.
int two_digit_code(std::string_view bytes) {
  return is_digit(bytes[0]) && is_digit(bytes[1]) ? (bytes[0] - '0') * 10 + (bytes[1] - '0') : 0;
}

// The order of the tests matters. The binary range comes first, so it must not take in a number
// that serves as a code elsewhere, such as 8 for "08" or 10 for "10". Legacy comes last because it
// has no code to recognise, and gets whatever is left.
DecodedExtension decode_by_layout(std::string_view bytes) {
  const std::string_view code = bytes.substr(0, 2);
  const int number = two_digit_code(bytes);
  if (has_binary_layout(number)) return decode_binary(bytes, *find_hash_entry(number));
  if (code[0] == '3' || code[0] == '4') return decode_v3(bytes);
  if (code == kWindowsXxh64Code) return decode_coded(bytes, kHashWindowsXxh64);
  const auto coded = std::ranges::find(kCodedTypes, code, &CodedType::code);
  return coded != kCodedTypes.end() ? decode_coded(bytes, coded->type) : decode_legacy(bytes);
}

}  // namespace

void write_plain_attr(engine::Writer& out, int64_t attr) {
  const size_t length = attribute_length(attr);
  write_little_endian(out, static_cast<uint32_t>(length));
  // Writes the low byte first: the word 0x01A475 is a 'u' one of length 3 and gives 75 A4 01.
  for (size_t i = 0; i < length; ++i) out.put(static_cast<int>(attr >> 8 * i & 0xFF));
}

void encode_attr_extension(engine::Writer& out, int64_t attr, const FileChecks& checks, std::string_view name) {
  const size_t length = attribute_length(attr);
  // A word that is neither 'u' nor 'w' ends here too, and comes out as a length of zero with
  // nothing behind it.
  if (length == 0 || g_tamlootype == kHashNone) {
    if (length != 0) print_debug3("44137: old-style attr with hash |%s|\n", checks.hexhash.c_str());
    write_plain_attr(out, attr);
    return;
  }
  const HashTypeEntry* type = find_hash_entry(g_tamlootype);
  // Throws before the first byte is written, so no half field is left in the output.
  if (type == nullptr || !type->iszpaq) engine::throw_engine_error("this hash type cannot be stored");
  // A mismatch is only reported. The record is still written, with the CRC-32 that the encoder
  // chooses.
  if ((g_verify || g_collision) && checks.fragments_crc32 != checks.filecrc32) report_crc_mismatch(checks, name);

  write_extended_attr(out, attr, ExtensionEncoder(checks, name).encode(*type));
}

void write_extended_attr(engine::Writer& out, int64_t attr, std::string_view extension) {
  const size_t length = attribute_length(attr);
  if (length == 0 || extension.empty()) return write_plain_attr(out, attr);
  // In front of an extension the word takes eight bytes instead of 3 or 5, so that the extension
  // starts at a fixed place. The mask clears the bytes above the word, leaving 0xFFFFFF for a 'u';
  // a length of at most 5 keeps the shift below 64. A legacy field then has a length of 8 + 50 =
  // 58.
  const uint64_t word = static_cast<uint64_t>(attr) & ((uint64_t{1} << 8 * length) - 1);
  write_little_endian(out, static_cast<uint32_t>(sizeof word + extension.size()));
  write_little_endian(out, word);
  out.write(extension.data(), extension.size());
}

// For the binary types an empty digest counts as failed too, and so would a real one made only of
// zeros.
bool DecodedExtension::hashing_failed() const {
  return contains(hexhash, "!ERROR!") ||
         (has_binary_layout(type) && hexhash.find_first_not_of('0') == std::string::npos);
}

std::string DecodedExtension::algorithm() const {
  return type == kHashWindowsXxh64 ? hash_type_name(kHashXxh64) : hashtype;
}

std::optional<uint32_t> DecodedExtension::crc32() const {
  // The eight blanks of a folder pass the length test but are no hex digits, so a folder gives
  // nothing.
  if (hexcrc32.size() != kCrcDigits || !std::ranges::all_of(hexcrc32, is_hex_digit)) return std::nullopt;
  return parse_hex32(hexcrc32);
}

bool DecodedExtension::contradicts(uint32_t rebuilt) const {
  const std::optional<uint32_t> stored = crc32();
  return stored && *stored != rebuilt && *stored != 0;
}

DecodedExtension decode_attr_extension(std::string_view extension, bool is_folder) {
  if (extension.empty()) print_debug("40947: i_tamlo_block null\n");
  if (lacks_hash_layout(extension)) return {};
  DecodedExtension decoded = decode_by_layout(extension);
  // Replaces whatever CRC the record holds, but a record without one keeps its empty text.
  if (is_folder && !decoded.hexcrc32.empty()) decoded.hexcrc32 = kFolderCrc;
  return decoded;
}

// Both sizes are 50. Passing this test is what allows decode_by_layout to read the code, and the
// legacy and binary decoders to read their fields, without checks of their own.
bool lacks_hash_layout(std::string_view extension) { return extension.size() < std::min(legacy::kSize, binary::kSize); }

bool records_an_update(std::string_view extension) {
  // The length has to be tested first, because two_digit_code and the read at kAdded do not check
  // it.
  return extension.size() >= binary::kSize && has_binary_layout(two_digit_code(extension)) &&
         extension[binary::kAdded] == 0;
}
