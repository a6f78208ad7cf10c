#pragma once

inline constexpr char kProgramVersion[] = "60.1h";

// The plain HTTP server that announces new versions: the build setting KELVARIUM_UPDATE_HOST.
extern const char kUpdateHost[];
