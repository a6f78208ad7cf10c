#pragma once

// Numbers to text and back. Hex digits are upper case.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// "1.50 MB", in steps of 1024; "neg" below zero.
std::string format_size(int64_t bytes);
// "1.234.567"; "negative" below zero.
std::string format_thousands(int64_t value);
// Decimal digits, with leading zeros up to the width; format_uint_padded pads to 19 at most.
std::string format_int_min_digits(int64_t value, int digits);
std::string format_uint_padded(uint64_t value, int width);

std::string format_hex32(uint32_t value);
std::string format_hex64(uint64_t value);
std::string format_hex128(uint64_t high, uint64_t low);
std::string format_hex_bytes(std::span<const uint8_t> bytes);

// The decimal number that the text begins with; 0 when there is none, or it is too large.
int64_t leading_number(std::string_view text);

// The value of a size option: its number, scaled by B (1), K, M, G, T (powers of 1000) or KB, MB, GB, TB and KiB, MiB,
// GiB, TiB (of 1024), to the nearest byte. Dots or commas between groups of three digits group thousands ("3.000.000");
// one before any other number of digits is a decimal point ("3.2KB" is 3,277). Blanks are dropped. Stops the run on
// any other unit after digits, on dots that are neither, on a text that is too long and on a value too large.
int64_t parse_size(std::string_view text);

// Stores a big-endian hex number little-endian: the last pair of digits becomes byte 0.
// Stops the run unless the text has two characters for each byte.
void parse_hex_bytes(std::string_view hex, std::span<uint8_t> bytes);
// The first eight characters.
uint32_t parse_hex32(std::string_view hex);

uint64_t read_u64_le(const void* bytes);

std::string encode_base64(std::string_view bytes);
