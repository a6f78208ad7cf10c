#pragma once

#include <cstdint>
#include <string>

#include "foundation/file.h"

namespace selftest {

// Whether the text has the form of the http or https address of a file.
bool check_http_url(const std::string& text);

// One GET over plain HTTP on port 80. The whole response goes into the file, headers included, but the reading ends
// soon after `enough` bytes. False when nothing came, or after the message of a failure. Throws FileError.
[[nodiscard]] bool download_url_to_file(const std::string& url, File& file, int64_t enough);

}  // namespace selftest
