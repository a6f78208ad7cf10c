/*
 * Keeps the table of hash types and answers lookups by number, name or switch, all through one
 * linear scan that returns pointers into the constant table. Turning a number into a name for an
 * archive goes through a stricter lookup, which also demands that an archive can store the type
 * and prints a message when it refuses. The last two functions decide by type number and not by a
 * table column, so a new type may need a place there as well as a row. The only changing state
 * read here is the option flags that the rows point to.
 */
#include "hash/registry.h"

#include <algorithm>

#include "foundation/filesystem.h"
#include "options/options.h"

// Rows numbered up to 20 can be stored, those from 100 on cannot. A "B" row repeats the width of
// its plain type, 40 for both SHA-1 and SHA-1B, because the width counts hex digits and not stored
// bytes. The header states the size too, so a new row changes both places.
constexpr std::array<HashTypeEntry, 25> hash_registry = {{
    {kHashNone, "-nochecksum", &g_nochecksum, "NONE", 0, true, "Do not store per-file checksums (faster, less safe)"},
    {kHashCrc32, "-crc32", &g_crc32, "CRC-32", 8, true, "Old but ubiquitous, superfast, not very strong"},
    {kHashXxh64, "-xxhash", &g_xxhash, "XXHASH64", 16, true, "Very fast, low CPU usage"},
    {kHashSha1, "-sha1", &g_sha1, "SHA-1", 40, true, "Fair speed, very reliable, some collisions known"},
    {kHashSha256, "-sha256", &g_sha256, "SHA-256", 64, true,
     "CPU intensive, one of the most reliable. Legal proof in EU"},
    {kHashXxh3, "-xxh3", &g_xxh3, "XXH3", 32, true, "Very fast and strong"},
    {kHashBlake3, "-blake3", &g_blake3, "BLAKE3", 64, true, "Fast, CPU intensive (on Win64 HW acceleration), reliable"},
    {kHashSha3, "-sha3", &g_sha3, "SHA-3", 64, true, "Latest NIST standard, very strong"},
    {kHashMd5, "-md5", &g_md5, "MD5", 32, true, "Common, fast, hashdeep compatible. Not cryptographic good"},
    {kHashWhirlpool, "-whirlpool", &g_whirlpool, "WHIRLPOOL", 128, true, "Slow but very reliable"},
    {kHashHighway64, "-highway64", &g_highway64, "HIGHWAY64", 16, true,
     "Experimental Google's HighwayHash, straight C,  64 bit"},
    {kHashHighway128, "-highway128", &g_highway128, "HIGHWAY128", 32, true,
     "Experimental Google's HighwayHash, straight C, 128 bit"},
    {kHashHighway256, "-highway256", &g_highway256, "HIGHWAY256", 64, true,
     "Experimental Google's HighwayHash, straight C, 256 bit"},
    {kHashXxh64B, "-xxhashb", &g_xxhashb, "XXHASH64B", 16, true,
     "Very fast, low CPU usage; what add stores by default"},
    {kHashMd5B, "-md5b", &g_md5b, "MD5B", 32, true, "Common, fast, hashdeep compatible. Not cryptographic good"},
    {kHashBlake3B, "-blake3b", &g_blake3b, "BLAKE3B", 64, true,
     "Fast, CPU intensive (on Win64 HW acceleration), reliable"},
    {kHashSha256B, "-sha256b", &g_sha256b, "SHA-256B", 64, true,
     "CPU intensive, one of the most reliable. Legal proof in EU"},
    {kHashSha3B, "-sha3b", &g_sha3b, "SHA-3B", 64, true, "Latest NIST standard, very strong"},
    {kHashXxh3B, "-xxh3b", &g_xxh3b, "XXH3B", 32, true, "Very fast and strong"},
    {kHashSha1B, "-sha1b", &g_sha1b, "SHA-1B", 40, true, "Fair speed, very reliable, some collisions known"},
    {kHashCrc32C, "-crc32c", &g_crc32c, "CRC-32C", 8, false, "'Castagnoli' variation of CRC-32, HW accelerated"},
    {kHashWyhash, "-wyhash", &g_wyhash, "WYHASH", 16, false, "Maybe the fastest, limited 'strength'"},
    {kHashNilsimsa, "-nilsimsa", &g_nilsimsa, "NILSIMSA", 128, false, "Look for similarities, not differences"},
    {kHashEntropy, "-entropy", &g_entropy, "ENTROPY", 6, false, "Quick-and-dirty entropy estimator"},
    {kHashQuick, "-quick", &g_quick, "QUICK", 16, false, "Quick partial hasher"},
}};
// Also catches a table with fewer rows than its size: the rest would be zero-filled, and a number
// 0 after 105 is out of order. Equal numbers would pass, and a lookup would then find the first.
static_assert(std::ranges::is_sorted(hash_registry, {}, &HashTypeEntry::number));

namespace {

// The member pointer picks the column to search. A text key has to be a std::string_view, so that
// == compares characters; two const char* would compare addresses.
template <typename Key, typename Field>
const HashTypeEntry* find_entry(Key key, Field HashTypeEntry::*field) {
  const auto found =
      std::ranges::find_if(hash_registry, [&](const HashTypeEntry& entry) { return entry.*field == key; });
  // Points into the static table, so the result stays valid for the whole run and is not the
  // caller's to free.
  return found == hash_registry.end() ? nullptr : &*found;
}

// Number 100 has a row, but with iszpaq false, so if_not_storable is printed with 100 after it;
// number 9 has no row, so if_unknown is printed with 9. Both give null.
const HashTypeEntry* find_storable_entry(int number, const char* if_unknown, const char* if_not_storable) {
  const HashTypeEntry* entry = find_hash_entry(number);
  if (entry && entry->iszpaq) return entry;
  print_errno((entry ? if_not_storable : if_unknown) + std::to_string(number));
  return nullptr;
}

}  // namespace

std::string HashTypeEntry::placeholder() const {
  std::string text = "!ERROR!";
  // Taking the larger length keeps the marker whole where the digest is shorter: widths 6
  // (ENTROPY) and 0 (NONE) leave its 7 characters, while width 8 adds one space.
  text.resize(std::max<size_t>(text.size(), width), ' ');
  return text;
}

const HashTypeEntry* find_hash_entry(int number) { return find_entry(number, &HashTypeEntry::number); }

const HashTypeEntry* find_hash_entry_by_name(std::string_view name) { return find_entry(name, &HashTypeEntry::name); }

const HashTypeEntry* find_hash_entry_by_switch(std::string_view switch_name) {
  return find_entry(switch_name, &HashTypeEntry::switch_name);
}

bool any_hash_switch_set() {
  // Reads the options through the pointers at the time of the call, so switches that are handled
  // later are not seen. Types that no archive stores, such as -quick, count too.
  return std::ranges::any_of(hash_registry,
                             [](const HashTypeEntry& entry) { return entry.number != kHashNone && *entry.flag; });
}

std::string hash_type_name(int number) {
  // The row for 0 is marked storable, so without this line the result would be "NONE".
  if (number == kHashNone) return "";
  const HashTypeEntry* entry =
      find_storable_entry(number, "13882: tamlootype strange ", "13888: tamlootype does not seems iszpaq ");
  return entry ? entry->name : "";
}

std::string hash_type_display_name(int number) {
  if (number == kHashNone) return "NOTHING (LEGACY)";
  // The suffix added below would turn this one into "CRC-32+CRC-32".
  if (number == kHashCrc32) return "CRC-32";
  const HashTypeEntry* entry =
      find_storable_entry(number, "16839: tamlootype strange ", "09603: tamlootype does not seems iszpaq ");
  return entry ? std::string(entry->name) + "+CRC-32" : "";
}

// Works by exclusion: a number not listed here gives true, even one without a row, such as 9. A
// new type that only samples or estimates has to be added by hand.
bool digest_covers_every_byte(int number) {
  return number != kHashNone && number != kHashQuick && number != kHashNilsimsa && number != kHashEntropy;
}

std::string empty_input_digest(std::string_view name) {
  // WINHASH64 has no row, so without this mapping it would get the SHA-1 answer. Names match
  // exactly: "sha-256" in lower case finds nothing and gets the SHA-1 answer as well.
  const HashTypeEntry* entry = find_hash_entry_by_name(name == "WINHASH64" ? "XXHASH64" : name);
  switch (entry ? entry->number : kHashSha1) {
    case kHashXxh64:
    case kHashXxh64B:
    case kHashQuick:
      return "EF46DB3751D8E999";
    case kHashCrc32:
    case kHashCrc32C:
    case kHashEntropy:
      return "00000000";
    case kHashWyhash:
      return "";
    case kHashNilsimsa:
      return "VUOTO";
    case kHashXxh3:
    case kHashXxh3B:
      return "99AA06D3014798D86001C324468D497F";
    case kHashSha256:
    case kHashSha256B:
      return "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    case kHashWhirlpool:
      return "19FA61D75522A4669B44E39C1D2E1726C530232130D407F89AFEE0964997F7A7"
             "3E83BE698B288FEBCF88E3E03C4F0757EA8964E59B63D93708B138CC42A66EB3";
    case kHashMd5:
    case kHashMd5B:
      return "D41D8CD98F00B204E9800998ECF8427E";
    case kHashBlake3:
    case kHashBlake3B:
      return "AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262";
    case kHashSha3:
    case kHashSha3B:
      return "A7FFC6F8BF1ED76651C14756A061D662F580FF4DE43B49FA82D80A4B80F8434A";
    case kHashHighway64:
      return "907A56DE22C26E53";
    case kHashHighway128:
      return "C7FE8F9D8F26ED0F6F3E097F765E5633";
    case kHashHighway256:
      return "F574C8C22A4844DD1F35C713730146D9FF1487B9CCBEAEB3F41D75453123DA41";
    // Reached by SHA-1 and SHA-1B, and also by NONE, which has a row but no case of its own.
    default:
      return "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
  }
}
