// The program entry: command line, start-up, key loop and shutdown.
#pragma once

#include "app/exit.hpp"
#include "app/settings.hpp"
#include "core/config.hpp"

#include <string>

int APP_main(int argc, char** argv);

// Loads the configuration file, checks its version and reads the settings
// with `read`: EXIT_NORMAL, or the status that ends the program after its
// message (a name `read` asked for that is not a key ends it with
// EXIT_LOOKUP_ERROR, a value of an optional key that cannot be used with
// EXIT_CONFIG_VALUE).
using SettingsReadFunction = Settings (*)(const ConfigTable& table, std::string& unknown_key);
int APP_read_settings(const char* path, Settings& settings, SettingsReadFunction read = SETTINGS_read);
