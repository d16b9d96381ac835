// Whole configuration files, as the loader reads them from disk.
#include "core/config.hpp"
#include "core/settings.hpp"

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

    ConfigTable table;
    if (table.load(path) == 1) {
        // A file that loads is read by every part of the program: every
        // value as a number, then into the settings.
        std::string unknown_key;
        SettingsReader read(table, unknown_key);
        for (const std::string& name : CFG_all_key_names()) {
            (void)read.integer(name);
            (void)read.real(name);
        }
        (void)SETTINGS_read(table, unknown_key);
        if (!unknown_key.empty())
            std::abort();  // the settings read a name that is no key
    }
    return 0;
}
