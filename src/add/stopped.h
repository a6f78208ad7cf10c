#pragma once

#include "foundation/run_end.h"

namespace add {

// Ends one add, whose reason has already been printed, with that status. Unlike RunStopped it leaves the run going.
struct Stopped {
  int status = kStatusError;
};

}  // namespace add
