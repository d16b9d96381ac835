// Configuration files for tests: every key defined once, with overrides.
#pragma once

#include "core/config.hpp"
#include "core/settings.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The lines of a complete, valid file, one "KEY=value" per required key in
// table order, separated by `line_break`; optional keys only when they are
// overridden, after the required ones.
inline std::string complete_config(const std::map<std::string, std::string>& overrides = {},
                                   const std::string& line_break = "\n")
{
    std::string text;
    for (const std::string& name : CFG_key_names()) {
        auto found = overrides.find(name);
        std::string value = found != overrides.end() ? found->second
                            : name == "VERSION"      ? "1.3.0"
                                                     : "0";
        text += name + "=" + value + line_break;
    }
    for (const std::string& name : CFG_optional_key_names()) {
        auto found = overrides.find(name);
        if (found != overrides.end())
            text += name + "=" + found->second + line_break;
    }
    return text;
}

// A file that removes itself.
class TempFile {
public:
    explicit TempFile(const std::string& contents)
    {
        char name[] = "/tmp/kantrel-test-XXXXXX";
        int fd = mkstemp(name);
        close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// The settings of a complete file with these values (the others are 0, the
// version right).
inline Settings settings_with(const std::map<std::string, std::string>& overrides = {})
{
    TempFile file(complete_config(overrides));
    ConfigTable table;
    if (table.load(file.path()) != 1)
        throw std::runtime_error("test configuration did not load");
    std::string unknown_key;
    Settings settings = SETTINGS_read(table, unknown_key);
    if (!unknown_key.empty())
        throw std::runtime_error("setting read by an unknown name: " + unknown_key);
    return settings;
}
