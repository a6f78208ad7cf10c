/*
 * Walks the text byte by byte, works out from each first byte how many extra bytes must follow,
 * and fails at the first byte that does not fit.
 */
#include "refdecoder/utf8.h"

#include "refdecoder/error.h"
#include "refdecoder/reader.h"

namespace refdecoder {
namespace {

int read_extra_byte(RefReader& text) {
  const int byte = text.get();
  if (byte < 0x80 || byte > 0xBF) ref_fail("invalid UTF-8 extra byte");
  return byte;
}

}  // namespace

void ref_check_utf8(std::string_view text) {
  RefReader reader(bytes_of(text));
  for (int first = reader.get(); first != kEnd; first = reader.get()) {
    if (first < 0x80) continue;
    if (first < 0xC2 || first > 0xF4) ref_fail("invalid UTF-8 first byte");
    const int second = read_extra_byte(reader);
    if (first >= 0xE0) read_extra_byte(reader);
    if (first >= 0xF0) read_extra_byte(reader);
    // E0 9F BF would spell U+07FF, which fits in two bytes, so here the second byte has to reach
    // A0.
    if (first == 0xE0 && second < 0xA0) ref_fail("UTF-8 3 byte long code");
    if (first == 0xF0 && second < 0x90) ref_fail("UTF-8 4 byte long code");
  }
}

}  // namespace refdecoder
