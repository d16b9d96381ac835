#include "report/report_writer.hpp"

#include "core/file_write.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool REPORT_write_whole(const std::string& path, const std::string& text, std::string& error)
{
    const std::string partial = path + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = "can't write " + path + ": " + std::strerror(errno);
        return false;
    }
    int failure = FILE_write_synced(fd, text);
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && std::rename(partial.c_str(), path.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(partial.c_str());
        error = "can't write " + path + ": " + std::strerror(failure);
        return false;
    }
    return true;
}
