#pragma once

#include <string_view>

namespace refdecoder {

// Fails unless the text is UTF-8 in its shortest form. Surrogates, and four-byte codes just above U+10FFFF, pass.
void ref_check_utf8(std::string_view text);

}  // namespace refdecoder
