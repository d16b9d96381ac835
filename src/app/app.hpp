// The program entry: command line, start-up, key loop and shutdown.
#pragma once

#include "app/settings.hpp"
#include "core/config.hpp"

#include <string>

// Exit statuses of the entry; the shell sees the negative ones modulo 256
// (-1 as 255, -7 as 249).
constexpr int EXIT_NORMAL = 0;
constexpr int EXIT_LOOKUP_ERROR = 1;  // a setting read by a name that is no key
constexpr int EXIT_NO_CONFIG_ARG = -1;
constexpr int EXIT_CONFIG_LOAD = -2;
constexpr int EXIT_CONFIG_VERSION = -3;
constexpr int EXIT_NO_VIDEO_ARG = -4;
constexpr int EXIT_ECU_OPEN = -5;
constexpr int EXIT_CONFIG_VALUE = -6;  // a value that can only fail (a picture size, a recording
                                       // setting, a GPS key or a lap line's place)
constexpr int EXIT_VIDEO_OPEN = -7;      // also: the drives folder or a drive's files cannot be made
constexpr int EXIT_BAD_OPTION = -8;      // an option unknown or malformed, or a video file with --drives
constexpr int EXIT_DISPLAY_GONE = -9;    // the window's display went away mid-drive (the drive is finished)

int APP_main(int argc, char** argv);

// Loads the configuration file, checks its version and reads the settings
// with `read`: EXIT_NORMAL, or the status that ends the program after its
// message (a name `read` asked for that is not a key ends it with
// EXIT_LOOKUP_ERROR, a value of an optional key that cannot be used with
// EXIT_CONFIG_VALUE).
using SettingsReadFunction = Settings (*)(const ConfigTable& table, std::string& unknown_key);
int APP_read_settings(const char* path, Settings& settings, SettingsReadFunction read = SETTINGS_read);
