// Configuration files for tests: every key of a table defined once, with
// overrides, and a subsystem's settings read from such a file through the
// subsystem's own reader.
#pragma once

#include "core/config.hpp"
#include "core/config_key.hpp"
#include "core/diagnostics.hpp"
#include "core/settings_reader.hpp"
#include "core/version.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The lines of a complete, valid file of the table's keys, one "KEY=value"
// per required key in table order ("0", the version right), separated by
// `line_break`; optional keys only when they are overridden, after the
// required ones. Every override must be a key of the table.
inline std::string complete_config(const KeyTable& keys, const std::map<std::string, std::string>& overrides = {},
                                   const std::string& line_break = "\n")
{
    std::string required;
    std::string optional;
    std::size_t used = 0;
    for (const ConfigKey& key : keys) {
        auto found = overrides.find(key.name);
        used += found != overrides.end() ? 1 : 0;
        if (key.need == KeyNeed::optional) {
            if (found != overrides.end())
                optional += key.name + "=" + found->second + line_break;
            continue;
        }
        std::string value = found != overrides.end() ? found->second
                            : key.name == "VERSION"  ? VERSION_CONFIG
                                                     : "0";
        required += key.name + "=" + value + line_break;
    }
    if (used != overrides.size())
        throw std::logic_error("a test sets a key the table does not have");
    return required + optional;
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

// A subsystem's settings, read by `read` (the subsystem's reader) from a
// complete file of its keys with these values; `problems` gets what the
// reader refused.
template <class Read>
auto read_settings(const KeyTable& keys, Read read, const std::map<std::string, std::string>& overrides = {},
                   ReadProblems* problems = nullptr)
{
    TempFile file(complete_config(keys, overrides));
    ConfigTable table(keys);
    if (table.load(file.path()) != 1)
        throw std::runtime_error("test configuration did not load");
    ReadProblems found;
    SettingsReader reader(table, keys, found);
    auto settings = read(reader, Diagnostics{});
    if (!found.unknown_key.empty())
        throw std::runtime_error("setting read by a name its table lacks: " + found.unknown_key);
    if (problems != nullptr)
        *problems = found;
    return settings;
}

// A subsystem's settings as a whole configuration file gives them: the
// file's lines of the table's keys alone, read by the subsystem's reader.
template <class Read>
auto read_settings_of_file(const KeyTable& keys, Read read, const char* path)
{
    std::map<std::string, std::string> values;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (line.find(';') != std::string::npos || equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals), value = line.substr(equals + 1);
        std::erase_if(name, [](char c) { return c == ' ' || c == '\t'; });
        std::erase_if(value, [](char c) { return c == ' ' || c == '\t'; });
        for (const ConfigKey& key : keys)
            if (key.name == name)
                values[name] = value;
    }
    return read_settings(keys, read, values);
}
