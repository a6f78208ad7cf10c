/*
 * Converts sizes, integers and bytes to text, and reads sizes and hex numbers back. A size passes
 * through three steps: split_size_text() takes the text apart, unit_factor() finds the multiplier,
 * and scaled_size() multiplies and rounds; parse_size() turns the failure value of each into a
 * message and stops the run. The hex writers end in format_hex_bytes(), and format_hex64()
 * reorders the bytes first, which presumes a little-endian host, as read_u64_le() does. No state
 * is kept between calls.
 */
#include "foundation/numbers.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/run_end.h"
#include "foundation/text.h"

namespace {

// 0 for a unit that is none of these.
int64_t unit_factor(const std::string& unit) {
  // Names are in upper case because split_size_text() raises the unit before the lookup, so "kib"
  // and "KiB" both match "KIB". The lone letter is decimal and the longer forms are binary: 1K is
  // 1,000 but 1KB is 1,024.
  static constexpr std::pair<std::string_view, int64_t> kUnits[] = {{"", 1},
                                                                    {"B", 1},
                                                                    {"K", 1'000},
                                                                    {"M", 1'000'000},
                                                                    {"G", 1'000'000'000},
                                                                    {"T", 1'000'000'000'000},
                                                                    {"KB", 1LL << 10},
                                                                    {"MB", 1LL << 20},
                                                                    {"GB", 1LL << 30},
                                                                    {"TB", 1LL << 40},
                                                                    {"KIB", 1LL << 10},
                                                                    {"MIB", 1LL << 20},
                                                                    {"GIB", 1LL << 30},
                                                                    {"TIB", 1LL << 40}};
  for (const auto& [name, factor] : kUnits) {
    if (name == unit) return factor;
  }
  return 0;
}

// A size as typed: its whole digits, the digits after its decimal point, and its unit.
struct SizeText {
  std::string whole;
  std::string fraction;
  std::string unit;
};

// Dots or commas between groups of three digits group thousands (3.000.000); one that is followed by any other number
// of digits, or that follows a lone 0, is a decimal point (3.2KB, 0.500MB). Nothing for any other use of them.
std::optional<SizeText> split_size_text(std::string_view text) {
  SizeText split;
  // Starts with one empty group, so that back() is valid for the first digit and begin() + 1 below
  // is never past the end. "3.2KB" becomes the groups 3 and 2, "3.000.000" becomes 3, 000 and 000.
  std::vector<std::string> groups(1);
  for (const char c : text) {
    if (is_digit(c)) groups.back() += c;
    if (c == '.' || c == ',') groups.emplace_back();
    if (is_letter(c)) split.unit += c;
  }
  split.unit = to_upper(split.unit);
  const auto is_thousands = [](const std::string& group) { return group.size() == 3; };
  // With a single separator the length of the second group decides: "3.000" is 3000, "3.20" is a
  // fraction, and "0.500" is one too, since no grouped number begins with a lone 0.
  if (groups.size() == 2 && (!is_thousands(groups[1]) || groups[0] == "0")) {
    split.whole = groups[0];
    split.fraction = groups[1];
    return split;
  }
  // The first group may have any length, so "1234.567" is 1234567, while "1.00.000" is turned down
  // for its middle group.
  if (!std::all_of(groups.begin() + 1, groups.end(), is_thousands)) return std::nullopt;
  for (const std::string& group : groups) split.whole += group;
  return split;
}

// The value of whole.fraction times the factor, to the nearest byte; -1 when it overflows.
int64_t scaled_size(const SizeText& split, int64_t factor) {
  // 10^18 is the largest scale needed, and both it and an 18-digit fraction fit in 64 bits;
  // further digits are cut off. The whole part has at most 19 digits, because parse_size() limits
  // the length of the text, and so fits in a uint64_t.
  constexpr size_t kMaxFractionDigits = 18;
  uint64_t whole = 0;
  uint64_t fraction = 0;
  // An empty range leaves the value as it was, hence the zeros above: ".5" has no whole part and
  // "3" no fraction.
  std::from_chars(split.whole.data(), split.whole.data() + split.whole.size(), whole);
  const std::string fraction_digits = split.fraction.substr(0, kMaxFractionDigits);
  std::from_chars(fraction_digits.data(), fraction_digits.data() + fraction_digits.size(), fraction);
  __int128 scale = 1;
  for (size_t i = 0; i < fraction_digits.size(); ++i) scale *= 10;
  // Adding half the scale before the division rounds to the nearest byte. For 3.2KB this is 3 *
  // 1024 + (2 * 1024 + 5) / 10 = 3072 + 205 = 3277. The products need 128 bits, as 19 digits times
  // 2^40 far exceeds 64.
  const __int128 size = __int128{whole} * factor + (__int128{fraction} * factor + scale / 2) / scale;
  return size > INT64_MAX ? -1 : static_cast<int64_t>(size);
}

// The letters of either case have 1 to 6 in their low four bits, so adding 9 gives 10 to 15: 'A'
// is 0x41, and 1 + 9 is 10.
unsigned hex_value(char c) { return is_hex_digit(c) && !is_digit(c) ? (c & 15) + 9 : c & 15; }

// Returns only when the length fits; every other branch prints its message and falls through to
// the stop at the end. The digits themselves are not looked at.
void require_hex_length(std::string_view hex, size_t byte_count) {
  if (byte_count == 0) {
    print_message("43878: GURU: i_arraysize zero\n");
  } else if (hex.empty()) {
    print_message("43879: GURU: i_hexstr empty!\n");
  } else if (hex.size() % 2 != 0) {
    print_message("43884: GURU: i_hexstr length not even!\n");
  } else if (hex.size() / 2 != byte_count) {
    print_message("43894: GURU: length/2 %s must be i_arraysize  %s!\n", format_thousands(hex.size() / 2).c_str(),
                  format_thousands(byte_count).c_str());
  } else {
    return;
  }
  stop_with_failure();
}

}  // namespace

std::string format_size(int64_t bytes) {
  static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
  if (bytes < 0) return "neg";
  if (bytes <= 1024) return format_text("%.02f  B", static_cast<double>(bytes));
  size_t unit = 0;
  // Stops one step early, with the value still in 1024ths of the unit, so that the division below
  // can yield decimals: 1,572,864 bytes become 1536 with unit MB, printed as 1.50 MB. The second
  // condition holds the largest values at PB.
  for (; bytes >= 1 << 20 && unit + 1 < std::size(kUnits); ++unit) bytes >>= 10;
  return format_text("%.02f %s", bytes / 1024.0, kUnits[unit]);
}

std::string format_thousands(int64_t value) {
  if (value < 0) return "negative";
  std::string text = std::to_string(value);
  // Works from the right, so an inserted dot never shifts a position still to come: 1234567
  // becomes 1234.567, then 1.234.567.
  for (size_t end = text.size(); end > 3; end -= 3) text.insert(end - 3, 1, '.');
  return text;
}

// The precision counts digits without the sign, so -5 with 3 digits is "-005". A negative
// precision would be ignored by the format, hence the lower bound of 0.
std::string format_int_min_digits(int64_t value, int digits) {
  return format_text("%.*" PRId64, std::max(digits, 0), value);
}

std::string format_uint_padded(uint64_t value, int width) {
  // A negative width would mean left alignment and lose the zeros, so it is raised to 0.
  return format_text("%0*" PRIu64, std::clamp(width, 0, 19), value);
}

// The widened value has eight leading zeros, which substr() drops.
std::string format_hex32(uint32_t value) { return format_hex64(value).substr(8); }

std::string format_hex64(uint64_t value) {
  // Puts the most significant byte first in memory, the order in which the digits are written.
  const uint64_t big_endian = __builtin_bswap64(value);
  return format_hex_bytes({reinterpret_cast<const uint8_t*>(&big_endian), sizeof big_endian});
}

std::string format_hex128(uint64_t high, uint64_t low) { return format_hex64(high) + format_hex64(low); }

std::string format_hex_bytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return text;
}

// A failed conversion leaves the 0 in place. A leading minus sign is read, a leading blank or plus
// sign is not: "12abc" is 12, " 12" is 0.
int64_t leading_number(std::string_view text) {
  int64_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

int64_t parse_size(std::string_view text) {
  constexpr size_t kMaxLength = 19;
  if (text.size() > kMaxLength) {
    print_message("18619: GURU on very long number (longer than 20 chars)\n");
    stop_with_failure();
  }
  const std::string typed(text);
  const std::optional<SizeText> split = split_size_text(text);
  if (!split) {
    print_message("18621: %s is no size: use one decimal point, or dots between groups of three digits\n",
                  typed.c_str());
    stop_with_failure();
  }
  print_debug3("18632: integer (string) |%s.%s|\n", split->whole.c_str(), split->fraction.c_str());
  print_debug3("18634: text part        |%s|\n", split->unit.c_str());
  // A word without a digit has always read as 0, whatever its letters.
  const bool has_digits = !split->whole.empty() || !split->fraction.empty();
  const int64_t factor = has_digits ? unit_factor(split->unit) : 1;
  if (factor == 0) {
    print_message("18622: unknown unit %s in %s: use B, K, M, G, T, KB, MB, GB, TB or KiB, MiB, GiB, TiB\n",
                  split->unit.c_str(), typed.c_str());
    stop_with_failure();
  }
  const int64_t size = scaled_size(*split, factor);
  print_debug("18667: final from %s to %s (%s)\n", typed.c_str(), format_thousands(size).c_str(),
              format_size(size).c_str());
  // A negative size is the overflow mark of scaled_size(): 9999999T is about 10^19 bytes, beyond
  // the 9.2 * 10^18 that an int64_t holds.
  if (size < 0) {
    print_message("21363: GURU NEGATIVE! final from %s to negative (neg)\n", typed.c_str());
    stop_with_failure();
  }
  return size;
}

void parse_hex_bytes(std::string_view hex, std::span<uint8_t> bytes) {
  require_hex_length(hex, bytes.size());
  // Reads pairs from the end backwards, so "0102" stores 02 in byte 0 and 01 in byte 1. The length
  // check above keeps the pointer from passing the start of the text.
  const char* pair = hex.data() + hex.size();
  for (uint8_t& byte : bytes) {
    pair -= 2;
    // from_chars() does not touch its result when it finds no digit, so the byte is cleared
    // beforehand.
    byte = 0;
    std::from_chars(pair, pair + 2, byte, 16);
  }
}

// The first digit is the most significant, and a shorter text is accepted: "1F" is 31.
uint32_t parse_hex32(std::string_view hex) {
  uint32_t value = 0;
  for (const char c : hex.substr(0, 8)) value = value << 4 | hex_value(c);
  return value;
}

uint64_t read_u64_le(const void* bytes) {
  uint64_t value;
  // Copying, unlike a cast of the pointer, works at any alignment.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::string encode_base64(std::string_view bytes) {
  constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  uint32_t bits = 0;
  int bit_count = 0;
  for (const unsigned char byte : bytes) {
    bits = bits << 8 | byte;
    // Bits already written stay in the upper part and are masked off by 63; at most 4 wait for the
    // next byte.
    for (bit_count += 8; bit_count >= 6;) text += kBase64Alphabet[bits >> (bit_count -= 6) & 63];
  }
  // Left-over bits are filled up with zeros on the right. "M" (0x4D) gives index 19, then its last
  // two bits give 16, so the text is "TQ" and two '=' complete the group of four.
  if (bit_count > 0) text += kBase64Alphabet[bits << (6 - bit_count) & 63];
  return text.append((4 - text.size() % 4) % 4, '=');
}
