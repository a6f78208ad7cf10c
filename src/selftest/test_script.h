#pragma once

#include <string>

namespace selftest {

// The text of dotest.sh. The folder ends with '/', and holds nothing that a shell would interpret.
std::string test_script(const std::string& program, const std::string& folder, bool announces_digests);

}  // namespace selftest
