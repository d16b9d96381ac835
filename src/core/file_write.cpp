#include "core/file_write.hpp"

#include <cerrno>
#include <unistd.h>

int FILE_write_synced(int fd, std::string_view text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}
