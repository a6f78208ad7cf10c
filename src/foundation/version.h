#pragma once

inline constexpr char kProgramVersion[] = "60.1h";
inline constexpr char kProgramDate[] = "(2024-06-28)";

// The plain HTTP server that announces new versions: the build setting KELVARIUM_UPDATE_HOST.
extern const char kUpdateHost[];
