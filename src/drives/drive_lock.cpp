#include "drives/drive_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

DriveLock::~DriveLock() { release(); }

DriveLock::DriveLock(DriveLock&& other) noexcept : fds_(std::exchange(other.fds_, {})) {}

DriveLock& DriveLock::operator=(DriveLock&& other) noexcept
{
    if (this != &other) {
        release();
        fds_ = std::exchange(other.fds_, {});
    }
    return *this;
}

bool DriveLock::hold(int fd)
{
    if (fd < 0)
        return false;
    // flock(), not fcntl() locks: those belong to the process and would end
    // with any close of the file in it (the recorder opens it again).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fds_.push_back(fd);
    return true;
}

bool DriveLock::try_paths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;  // gone meanwhile, or unreadable: the deletion says so
        if (!hold(fd)) {
            release();
            return false;
        }
    }
    return true;
}

void DriveLock::release()
{
    for (int fd : fds_)
        ::close(fd);
    fds_.clear();
}
