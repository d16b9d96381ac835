// The program's version line: on the usage lines and in every picture's
// banner.
#pragma once

inline constexpr const char* VERSION_BANNER = "Kantrel Version 1.3.0 Alpha build 2009/03/15";

// The one configuration file version this program reads.
inline constexpr const char* VERSION_CONFIG = "1.3.0";
