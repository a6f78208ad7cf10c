/*
 * Runs one stream of bytes through the program's hash algorithms and sets the digests beside known
 * ones. The constructor prepares a hasher for each table row that takes whole buffers; update()
 * feeds those, and also a SHA-1 and a SHA-256 that take single bytes; finish() pairs each result
 * with the expected digest but leaves the comparison to the caller. Nothing but the order of the
 * table ties a hasher to its row.
 */
#include "selftest/hash_check.h"

#include "foundation/console.h"
#include "foundation/numbers.h"

namespace selftest {
namespace {

struct Check {
  const char* name;
  HashType type;
  std::string_view expected;
  bool by_byte = false;
};

// Every digest here was taken with a tool other than this program.
constexpr std::string_view kSha1 = "CEFB9B8DD36BFE7EE6CB3B1E5E5CA8D259A53FFF";
constexpr std::string_view kSha256 = "F1D057704157A6A69F4A6AF06321FF8EA57BC719D070B5E28A92E362D03F66AD";
constexpr std::string_view kXxh64 = "996D383079195E18";

// Sorted by name, which is also the order of the results. A by_byte row has no entry in hashers_,
// and its type must be SHA-1 or SHA-256, as finish() takes any type but SHA-1 for SHA-256.
constexpr Check kChecks[] = {
    {"BLAKE3", kHashBlake3, "5AF0D4BB454A7D349CE97EFAFFD93CAC3B200DF166BEB9BFE2EC1838F35396AD"},
    {"CRC-32", kHashCrc32, "0D26839A"},
    {"CRC-32C", kHashCrc32C, "50CB8A6F"},
    {"HIGHWAY128", kHashHighway128, "363257623E97F71294F690CD25389C62"},
    {"HIGHWAY256", kHashHighway256, "7145F6A49AF9B039E00AA04CB357FB792064D5E287EAB8408C79537F3EC83E82"},
    {"HIGHWAY64", kHashHighway64, "625DDCBA33F41D35"},
    {"MD5", kHashMd5, "A245C815AD0C65DBBC48094B281B245A"},
    {.name = "SHA-256-PUT", .type = kHashSha256, .expected = kSha256, .by_byte = true},
    {"SHA-256-WRITE", kHashSha256, kSha256},
    {"SHA-3", kHashSha3, "A6F8AEA5086E5EEC6585ECCCE91901C7B810BD9A1EDD06CA0EE7DBF23AD773DE"},
    {.name = "SHA1-PUT", .type = kHashSha1, .expected = kSha1, .by_byte = true},
    {"SHA1-WRITE", kHashSha1, kSha1},
    {"WHIRLPOOL", kHashWhirlpool,
     "93EA42CC35E379AD67927C4F3B7AB78EA038A7FD67D7B245975752FDF319B0A8"
     "C40E4F4AD30D9069CBB96777AE2CA6ED23A5FEB1DCF30487401317887E97584A"},
    {"XXH3", kHashXxh3, "25F384F0514225C3878240045180B970"},
    {"XXHASH64", kHashXxh64, kXxh64},
    {"XXHASH64Y", kHashXxh64B, kXxh64},
};

}  // namespace

HashCheck::HashCheck() {
  print_debug3("54795: end of insert\n");
  for (const Check& check : kChecks) {
    if (!check.by_byte) hashers_.emplace_back(tamlo_do_hash::from_id(check.type)).init();
  }
  print_debug3("54828: end of init\n");
}

void HashCheck::update(std::string_view bytes) {
  for (tamlo_do_hash& hasher : hashers_) hasher.update(bytes);
  for (const char byte : bytes) {
    sha1_by_byte_.put(byte);
    sha256_by_byte_.put(byte);
  }
}

std::vector<CheckedDigest> HashCheck::finish() {
  print_debug("55125: myautocheck start\n");
  std::vector<CheckedDigest> digests;
  // Moves on only at rows without by_byte, the condition under which the constructor added a
  // hasher. Of the 16 rows two are by_byte, so it steps 14 times and ends at hashers_.end().
  auto hasher = hashers_.begin();
  for (const Check& check : kChecks) {
    digests.push_back({check.name, check.expected,
                       !check.by_byte            ? hasher++->finalize()
                       : check.type == kHashSha1 ? format_hex_bytes(sha1_by_byte_.result())
                                                 : format_hex_bytes(sha256_by_byte_.result())});
  }
  print_debug3("55222: end myautocheck\n");
  return digests;
}

}  // namespace selftest
