// Whole configuration files, as the loader reads them from disk.
#include "app/settings.hpp"
#include "core/config.hpp"
#include "core/settings_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static char path[] = "/tmp/kantrel-fuzz-config-XXXXXX";
    static const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    const KeyTable& keys = SETTINGS_key_table();
    ConfigTable table(keys);
    if (table.load(path) == 1) {
        // A file that loads is read by every part of the program: every
        // value as a number, leniently and strictly, then into the settings.
        ReadProblems problems;
        SettingsReader read(table, keys, problems);
        for (const ConfigKey& key : keys) {
            (void)read.integer(key);
            (void)read.real(key);
            (void)read.checked(key);
        }
        std::string unknown_key;
        (void)SETTINGS_read(table, unknown_key);
        if (!unknown_key.empty() || !problems.unknown_key.empty())
            std::abort();  // the settings read a name that is no key
    }
    return 0;
}
