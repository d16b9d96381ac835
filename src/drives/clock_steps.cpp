#include "drives/clock_steps.hpp"

#include "core/text_shown.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::string CLOCK_STEPS_line(std::uint64_t log_line, std::int64_t step_us, std::int64_t wall_after_us)
{
    const std::string before = CLOCK_log_date(CLOCK_local_time(CLOCK_wall_clock_time(wall_after_us - step_us)));
    const std::string after = CLOCK_log_date(CLOCK_local_time(CLOCK_wall_clock_time(wall_after_us)));
    const std::uint64_t size_us = static_cast<std::uint64_t>(step_us < 0 ? -step_us : step_us);
    char text[160];
    std::snprintf(text, sizeof text, "\"%" PRIu64 "\",\"%s%" PRIu64 ".%06" PRIu64 "\",\"%s\",\"%s\"\n", log_line,
                  step_us < 0 ? "-" : "", size_us / 1000000, size_us % 1000000, before.c_str(), after.c_str());
    return text;
}

void ClockStepFile::look(std::uint64_t log_line, std::int64_t wall_us, std::int64_t monotonic_us)
{
    const std::int64_t step_us = watch_.look(wall_us, monotonic_us);
    if (step_us == 0 || path_.empty())
        return;
    append((steps_ == 0 ? std::string(CLOCK_STEPS_HEADER) : std::string()) +
           CLOCK_STEPS_line(log_line, step_us, wall_us));
    ++steps_;
}

void ClockStepFile::append(const std::string& text)
{
    if (failed_)
        return;
    // Made by the first step, never over a file of someone else's; synced
    // at once, as a step is rare and the file is what joins log and video.
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (steps_ == 0 ? O_CREAT | O_EXCL : 0);
    const int fd = ::open(path_.c_str(), flags, 0644);
    int error = fd >= 0 ? 0 : errno;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            error = wrote < 0 ? errno : ENOSPC;
        else
            done += static_cast<std::size_t>(wrote);
    }
    if (fd >= 0) {
        if (::fsync(fd) != 0 && error == 0)
            error = errno;
        ::close(fd);
    }
    if (error != 0) {
        failed_ = true;
        std::fprintf(stderr, "Drives: can't keep the clock's steps in %s: %s\n", TEXT_shown(path_).c_str(),
                     std::strerror(error));
    }
}
