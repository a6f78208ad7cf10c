#pragma once

// Archives against the digests that add wrote into the text files beside them. Both return the status.

#include <string>
#include <vector>

namespace hashlists {

// `sum FILE -checktxt COMPANION`. A '?' pattern stands for its last part, and ".txt" for the file's own companion.
int check_against_checktxt(const std::vector<std::string>& files, const std::string& checktxt);

// `versum PATTERNS -checktxt` and `-fasttxt`.
int test_archives_against_txt(const std::vector<std::string>& patterns);

}  // namespace hashlists
