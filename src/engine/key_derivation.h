#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/cpu_features.h"
#include "engine/sha256.h"

namespace engine {

using Key = std::array<uint8_t, 32>;
using Salt = std::array<uint8_t, 32>;

// The AES key of an archive: scrypt of the password's SHA-256 and the archive's salt. The first call for a pair takes
// 16 MiB and tens of milliseconds; the process remembers the answer, since every worker opens the archive anew.
// Thread-safe. Throws "Out of memory".
Key derive_key(const SHA256::Digest& password_hash, const Salt& salt);

// A new salt from the operating system. It never starts with 'z' or '7' as a plain archive does, which is how an
// encrypted one is told apart. Throws "key generation failed".
Salt random_salt();

// scrypt (RFC 7914) with N = 16384, r = 8, p = 1 and a 32-byte result. The password has at most 64 bytes.
Key scrypt(std::span<const uint8_t> password, std::span<const uint8_t> salt, CodePath path = CodePath::kFastest);

// PBKDF2-HMAC-SHA256 (RFC 8018) with one iteration. The password has at most 64 bytes, and only whole 32-byte
// blocks of `out` are filled.
void pbkdf2_hmac_sha256(std::span<const uint8_t> password, std::span<const uint8_t> salt, std::span<uint8_t> out,
                        CodePath path = CodePath::kFastest);

}  // namespace engine
