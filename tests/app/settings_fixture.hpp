// The whole configuration for tests: a complete file of every key, read into
// every subsystem's settings as the program reads it.
#pragma once

#include "../core/config_fixture.hpp"
#include "app/settings.hpp"

// The settings of a complete file with these values (the others are 0, the
// version right).
inline Settings settings_with(const std::map<std::string, std::string>& overrides = {})
{
    TempFile file(complete_config(SETTINGS_key_table(), overrides));
    ConfigTable table(SETTINGS_key_table());
    if (table.load(file.path()) != 1)
        throw std::runtime_error("test configuration did not load");
    std::string unknown_key;
    Settings settings = SETTINGS_read(table, unknown_key);
    if (!unknown_key.empty())
        throw std::runtime_error("setting read by a name its table lacks: " + unknown_key);
    return settings;
}
