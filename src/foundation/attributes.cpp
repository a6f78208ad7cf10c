/*
 * Turns an attribute word into text: type and four octal digits for a POSIX mode, one letter per
 * set bit for Windows attributes, blanks for other words.
 */
#include "foundation/attributes.h"

std::string format_attributes(int64_t attr) {
  constexpr size_t kMinimumWidth = 5;
  const auto bits = static_cast<uint32_t>(attr >> 8);
  std::string text;
  if ((attr & 0xFF) == 'u') {
    // The top four bits of the mode choose the type: 0100644 has 8 there, a blank, and gives "
    // 0644".
    text += "0pc3d5b7 9lBsDEF"[bits >> 12 & 15];
    for (int shift = 9; shift >= 0; shift -= 3) text += static_cast<char>('0' + (bits >> shift & 7));
  } else if ((attr & 0xFF) == 'w') {
    for (int bit = 0; bit < 32; ++bit) {
      if (bits >> bit & 1) text += "RHS DAdFTprCoIEivs89012345678901"[bit];
    }
  }
  if (text.size() < kMinimumWidth) text.resize(kMinimumWidth, ' ');
  return text;
}
