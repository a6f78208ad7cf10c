// Keeps the program linking until the parser and the dispatcher stand.
#include "cli/archiver.h"

[[gnu::weak]] int Archiver::parse_command_line(int, const char* const*) { return kStatusError; }
[[gnu::weak]] int Archiver::dispatch_command() { return kStatusError; }
