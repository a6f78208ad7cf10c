/*
 * Checks hashing of data in memory over the whole registry: feeding in pieces against hashing at
 * once, digest widths, empty digests and lookup by name or number. Types without an outside
 * witness are pinned to fixed digests. Misuse must end in RunStopped, and an EntryHasher must
 * carry nothing over from one file to the next.
 */
#include "hash/hasher.h"

#include <set>

#include "foundation/run_end.h"
#include "hash/crc32.h"
#include "support/sandbox.h"

namespace {

// The quick type is left out because init() refuses it, as the misuse test below expects.
bool can_stream(const HashTypeEntry& entry) { return entry.number != kHashNone && entry.number != kHashQuick; }

TEST(Hasher, PiecesOfAnySizeGiveTheDigestOfTheWholeAndTheHasherIsReusable) {
  const std::string data = random_content(1153);
  for (const HashTypeEntry& entry : hash_registry) {
    if (!can_stream(entry)) continue;
    const std::string whole = hash_of_buffer(entry.number, data);
    tamlo_do_hash hasher = tamlo_do_hash::from_id(entry.number);
    for (size_t piece = 1; piece < 140; ++piece) {
      // The same hasher serves every piece size, so init() has to clear whatever the round before
      // left behind.
      hasher.init();
      for (size_t at = 0; at < data.size(); at += piece) {
        // substr shortens the last piece: in pieces of 100, the 1153 bytes end with one of 53.
        hasher.update(std::string_view(data).substr(at, piece));
        // An update with a null pointer and no bytes must be accepted and must not change the
        // digest.
        hasher.update(nullptr, 0);
      }
      ASSERT_EQ(hasher.finalize(), whole) << entry.name << " in pieces of " << piece;
    }
  }
}

TEST(Hasher, TheRegistryKnowsEachWidthAndEmptyDigest) {
  const std::set<int> without_true_empty_digest = {kHashWyhash, kHashNilsimsa};
  for (const HashTypeEntry& entry : hash_registry) {
    if (!can_stream(entry) || entry.number == kHashEntropy) continue;
    const std::string digest = hash_of_buffer(entry.number, "");
    EXPECT_EQ(std::ssize(digest), entry.width) << entry.name;
    // The comparison works both ways: a type in the set must differ from its registered empty
    // digest, and a type outside it must match.
    EXPECT_EQ(digest == empty_input_digest(entry.name), !without_true_empty_digest.contains(entry.number))
        << entry.name;
  }
}

TEST(Hasher, KnownDigestsOfTheTypesThatNoOtherToolComputes) {
  std::string counting(1000, '\0');
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i % 251);
  EXPECT_EQ(hash_of_buffer(kHashWyhash, ""), "C8D31A514467BF1F");
  EXPECT_EQ(hash_of_buffer(kHashWyhash, "abc"), "CC5689A47F260489");
  EXPECT_EQ(hash_of_buffer(kHashWyhash, counting), "997981D163501F44");
  // The lengths 16, 48 and 49 lie at the limits where wyhash changes the way it reads its input.
  EXPECT_EQ(hash_of_buffer(kHashWyhash, counting.substr(0, 7)), "05149E8D905F9EE4");
  EXPECT_EQ(hash_of_buffer(kHashWyhash, counting.substr(0, 16)), "82C80581E05E5866");
  EXPECT_EQ(hash_of_buffer(kHashWyhash, counting.substr(0, 48)), "702E0A7DA49057BE");
  EXPECT_EQ(hash_of_buffer(kHashWyhash, counting.substr(0, 49)), "4E4D039BC1FEA225");
  // Three equally frequent bytes have an entropy of log2(3) = 1.5850 bits each, padded on the left
  // to eight characters.
  EXPECT_EQ(hash_of_buffer(kHashEntropy, "abc"), "  1.5850");
  EXPECT_EQ(hash_of_buffer(kHashEntropy, "aaa"), "  0.0000");
  EXPECT_EQ(hash_of_buffer(kHashEntropy, ""), "  0.0000");
  EXPECT_THAT(hash_of_buffer(kHashNilsimsa, "abc"), testing::StartsWith("3030343030303030"));
  EXPECT_EQ(hash_of_buffer(kHashNilsimsa, counting),
            "4446383242373143334439323232313536434438303141424646414445463737"
            "4232393639343732304335373930314632413338363437354137343944413541");
}

TEST(Hasher, FindsTypesInAnyCaseAndByTheirForeignAlias) {
  EXPECT_EQ(tamlo_do_hash::from_name("sha-256").number(), kHashSha256);
  // The lower-case spelling is kept in name(), whereas the foreign alias below is replaced by the
  // registry's own name.
  EXPECT_EQ(tamlo_do_hash::from_name("sha-256").name(), "sha-256");
  EXPECT_EQ(tamlo_do_hash::from_name("WINXXHASH64").name(), "XXHASH64");
  EXPECT_EQ(tamlo_do_hash::from_id(kHashWindowsXxh64).number(), kHashXxh64);
}

TEST(Hasher, MisuseStopsTheRunAsAFailure) {
  // Both returns must have the same type, since the lambda's return type is deduced. An exception
  // other than RunStopped passes through and fails the test.
  const auto status_of = [](auto misuse) {
    try {
      misuse();
    } catch (const RunStopped& stop) {
      return stop.status;
    }
    return kStatusOk;
  };
  EXPECT_EQ(status_of([] { tamlo_do_hash::from_name("TIGER"); }), kStatusError);
  EXPECT_EQ(status_of([] { tamlo_do_hash::from_id(102); }), kStatusError);
  EXPECT_EQ(status_of([] { tamlo_do_hash::from_id(kHashQuick).init(); }), kStatusError);
  EXPECT_EQ(status_of([] { tamlo_do_hash::from_id(kHashMd5).finalize(); }), kStatusError);
}

TEST(EntryHasher, StartsAfreshWithEachFile) {
  for (const int type : {kHashNone, kHashCrc32, kHashXxh64B, kHashSha256}) {
    EntryHasher hasher(type);
    hasher.update_entry_hashes("earlier", 7);
    // The result is dropped on purpose: this call has to reset the state. If it did not, the size
    // below would be 7 + 1 + 2 = 10 instead of 3.
    hasher.finish();
    hasher.update_entry_hashes("a", 1);
    hasher.update_entry_hashes("bc", 2);
    const EntryHashes hashes = hasher.finish();
    EXPECT_EQ(hashes.size, 3);
    EXPECT_EQ(hashes.crc32, 0x352441C2u);
    // Types numbered up to kHashCrc32 give no digest text, so this relies on the numeric order of
    // the type constants.
    EXPECT_EQ(hashes.hash, type > kHashCrc32 ? hash_of_buffer(type, "abc") : "");
  }
}

}  // namespace
