#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "refdecoder/bytes.h"

namespace refdecoder {

// PBKDF2 (RFC 8018) over HMAC-SHA-256 with one iteration. The password has at most 64 bytes, and the output's size is
// a multiple of 32.
void ref_pbkdf2_hmac_sha256(Bytes password, Bytes salt, std::span<uint8_t> output);

// scrypt (RFC 7914) with N = 16384, r = 8 and p = 1. An archive's key comes from the SHA-256 of its password and the
// 32 bytes that the file starts with.
std::array<uint8_t, 32> ref_derive_key(Bytes password_hash, Bytes salt);

}  // namespace refdecoder
