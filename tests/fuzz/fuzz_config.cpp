// Whole configuration files, as the loader reads them from disk.
#include "core/config.hpp"

#include <cstdint>
#include <cstdio>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static char path[] = "/tmp/kantrel-fuzz-config-XXXXXX";
    static const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    CFG_clear();
    if (CFG_load(path) == 1) {
        // A file that loads is read by every part of the program as numbers.
        for (int i = 0; CFG_table[i].name != nullptr; ++i) {
            (void)CFG_integer(CFG_table[i].name);
            (void)CFG_real(CFG_table[i].name);
        }
    }
    return 0;
}
