/*
 * Fixes the update host at compile time.
 */
#include "foundation/version.h"

// External linkage comes from the header's `extern`; const alone means internal.
const char kUpdateHost[] = KELVARIUM_UPDATE_HOST;
