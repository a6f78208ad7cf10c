#pragma once

// The optional steps that follow a version. Each returns a status; none can undo the version.

#include <string>

#include "cli/archiver.h"

namespace add {

// -copy
int copy_output(const std::string& arcname);
// -collision, -test and -verify, which replace the archiver's index and `edt`.
int check_added_version(Archiver& archiver);
// -sfx
void explain_missing_sfx(const std::string& archive);

}  // namespace add
