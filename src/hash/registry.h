#pragma once

// The hash types: what the switches choose from, and what an archive may store with each file.

#include <array>
#include <string>
#include <string_view>

// Type numbers. Those up to 20 are stored in archives; a "B" type stores the same digest in binary form.
enum HashType : int {
  kHashNone = 0,
  kHashCrc32 = 1,
  kHashXxh64 = 2,
  kHashSha1 = 3,
  kHashSha256 = 4,
  kHashXxh3 = 5,
  kHashBlake3 = 6,
  kHashSha3 = 7,
  kHashMd5 = 8,
  kHashWindowsXxh64 = 9,  // XXH64 in archives from another platform; it has no entry of its own
  kHashWhirlpool = 10,
  kHashHighway64 = 11,
  kHashHighway128 = 12,
  kHashHighway256 = 13,
  kHashXxh64B = 14,
  kHashMd5B = 15,
  kHashBlake3B = 16,
  kHashSha256B = 17,
  kHashSha3B = 18,
  kHashXxh3B = 19,
  kHashSha1B = 20,
  kHashCrc32C = 100,
  kHashWyhash = 101,
  kHashNilsimsa = 103,
  kHashEntropy = 104,
  kHashQuick = 105,
};

struct HashTypeEntry {
  int number;
  const char* switch_name;  // "-sha256b"
  bool* flag;               // the option that the switch sets
  const char* name;         // "SHA-256B"
  int width;                // of the digest, in hex digits
  bool iszpaq;              // whether an archive can store it
  const char* description;

  // What add stores in place of the hash of a file that it could not read: "!ERROR!", padded to the width.
  std::string placeholder() const;
};

// In ascending order of the numbers.
extern const std::array<HashTypeEntry, 25> hash_registry;

// These return null when there is no such entry. Names and switches must match exactly.
const HashTypeEntry* find_hash_entry(int number);
const HashTypeEntry* find_hash_entry_by_name(std::string_view name);
const HashTypeEntry* find_hash_entry_by_switch(std::string_view switch_name);

// -nochecksum does not count.
bool any_hash_switch_set();

// The name of an archive's hash type: "SHA-1", or empty for none. Empty, after a message, for a number that no archive
// can hold.
std::string hash_type_name(int number);
// The same as shown to the user: "SHA-1+CRC-32".
std::string hash_type_display_name(int number);

// Whether equal digests of this type stand for equal contents: not so for a sample (QUICK) or a similarity figure
// (NILSIMSA, ENTROPY). What such a comparison found equal was compared only in part.
bool digest_covers_every_byte(int number);

// The digest that betrays a non-empty file of which nothing was hashed. An unknown name counts as SHA-1.
std::string empty_input_digest(std::string_view name);
