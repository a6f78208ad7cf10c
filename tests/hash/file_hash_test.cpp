/*
 * Checks the hashing of whole files in a scratch folder: digests are compared with those of
 * command-line tools, with hash_of_buffer on the same content, or with a fixed value. The tests
 * also cover the byte count and CRC that come with a digest, the sampling of the quick type, paths
 * that give no digest, and the order in which parallel hashing returns its results.
 */
#include "hash/file_hash.h"

#include <filesystem>

#include "foundation/scoped_override.h"
#include "foundation/text.h"
#include "hash/crc32.h"
#include "hash/parallel_hash.h"
#include "options/options.h"
#include "support/sandbox.h"

namespace {

using FileHashing = Sandbox;

std::string digest_of(int type, const std::string& path) { return filehash(tamlo_do_hash::from_id(type), path).digest; }

TEST_F(FileHashing, AgreesWithIndependentTools) {
  const std::pair<int, std::string> witnesses[] = {{kHashSha1, "sha1sum"},
                                                   {kHashSha256, "sha256sum"},
                                                   {kHashMd5, "md5sum"},
                                                   {kHashBlake3, "b3sum"},
                                                   {kHashXxh64, "xxhsum -H1"},
                                                   {kHashXxh3, "xxhsum -H2"},
                                                   {kHashSha3, "rhash --sha3-256"},
                                                   {kHashWhirlpool, "rhash --whirlpool"},
                                                   {kHashCrc32, "rhash -p '%c\\n'"},
                                                   {kHashCrc32C, "rhash -p '%{crc32c}\\n'"}};
  std::vector<std::string> names;
  std::string arguments;
  // Several sizes sit on block edges: with 55 bytes the padding of MD5, SHA-1 and SHA-256 still
  // fits into one 64-byte block, with 56 it needs a second, and 136 bytes fill one block of
  // SHA3-256.
  for (const size_t size : {0, 3, 31, 32, 55, 56, 64, 135, 136, 65535, 65536, 524288, 1048577}) {
    names.push_back("f" + std::to_string(size));
    write_file(names.back(), random_content(size));
    arguments += " " + names.back();
  }
  for (const auto& [type, tool] : witnesses) {
    std::string digests;
    // The digests are joined in the order of the tool's arguments, one per line, so that a single
    // comparison covers all sizes.
    for (const std::string& name : names) digests += digest_of(type, name) + "\n";
    EXPECT_EQ(digests, to_upper(shell(tool + arguments + " | cut -d' ' -f1").screen)) << tool;
  }
}

TEST_F(FileHashing, BinaryTypesHaveTheDigestsOfTheirPlainTwins) {
  write_file("f", "abc");
  for (const HashTypeEntry& plain : hash_registry) {
    // A type without a twin named with a final B gives null here and is skipped.
    if (const HashTypeEntry* binary = find_hash_entry_by_name(plain.name + std::string("B"))) {
      EXPECT_EQ(digest_of(binary->number, "f"), digest_of(plain.number, "f")) << plain.name;
    }
  }
}

TEST_F(FileHashing, CountsTheBytesAndComputesTheCrcInTheSamePass) {
  const std::string content = random_content(600000);
  write_file("f", content);
  const FileHash hash = filehash(tamlo_do_hash::from_id(kHashMd5), "f", nullptr, true);
  EXPECT_EQ(hash.bytes, 600000);
  EXPECT_EQ(hash.crc, crc32_update(content.data(), content.size()));
}

TEST_F(FileHashing, QuickSamplesFilesFrom64KiBOn) {
  std::string content(1048577, '\0');
  // The period of 251 does not divide any power of two, so blocks at different round offsets
  // differ and a sample taken from the wrong place changes the digest.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 251);
  write_file("large", content);
  write_file("below", content.substr(0, 65535));
  write_file("at", content.substr(0, 65536));
  EXPECT_EQ(digest_of(kHashQuick, "large"), "C036CCA8A9B0C400");
  EXPECT_EQ(digest_of(kHashQuick, "below"), digest_of(kHashXxh64, "below"));
  // At exactly 65536 bytes, the bytes from 16384 to 32767 do not enter the digest; one byte less,
  // and the file is hashed whole as XXH64.
  EXPECT_EQ(digest_of(kHashQuick, "at"),
            hash_of_buffer(kHashXxh64, content.substr(0, 16384) + content.substr(32768, 32768)));
}

TEST_F(FileHashing, WhatCannotBeOpenedOrReadHasNoDigestUnderAnyType) {
  const ScopedOverride silent(g_silent, true);
  std::filesystem::create_directory("folder");  // opens, but cannot be read
  for (const HashTypeEntry& entry : hash_registry) {
    for (const char* path : {"missing", "folder", "folder/", ""}) {
      const FileHash hash = filehash(tamlo_do_hash::from_id(entry.number), path);
      EXPECT_EQ(hash.digest, "") << entry.name << " of " << path;
      EXPECT_NE(hash.error_text, "") << entry.name << " of " << path;
    }
  }
}

TEST_F(FileHashing, ThreadsKeepEachDigestWithItsFile) {
  const std::vector<std::string> names = {"0", "1", "2", "3", "4"};
  // Each file contains its own name, so the hash of the returned path is also the digest its
  // content must have, and a digest attached to the wrong file shows up.
  for (const std::string& name : names) write_file(name, name);
  const auto order_under = [&](bool ssd, size_t threads) {
    const ScopedOverride parallel(g_ssd, ssd);
    std::string order;
    for (const HashedPath& file : hash_files_parallel("blake3", 5, names, threads).files) {
      EXPECT_EQ(file.digest, hash_of_buffer(kHashBlake3, file.path));
      order += file.path;
    }
    return order;
  };
  // The expected order is that of files dealt out in turn, with the threads' results joined one
  // after another: two threads hold 0 2 4 and 1 3. Nine threads for five files leave one file
  // each, which restores the input order.
  EXPECT_EQ(order_under(true, 2), "02413");
  EXPECT_EQ(order_under(true, 9), "01234");
  EXPECT_EQ(order_under(false, 2), "01234");
}

}  // namespace
