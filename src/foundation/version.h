#pragma once

inline constexpr char kProgramVersion[] = "60.1h";
