#include "drives/log_output.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write to a blocking pipe can still wait after poll() said it could go
// on: another writer of the same pipe (`2>&1 |`) may fill it meanwhile. A
// description of the pipe of our own, non-blocking, never waits, and the
// description the shell shares with others keeps its flags. -1 when the
// descriptor is no pipe, or the pipe cannot be opened again.
int own_pipe_description(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode))
        return -1;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

LogOutput::LogOutput(int fd) : fd_(fd), own_fd_(own_pipe_description(fd)), wake_fd_(::eventfd(0, EFD_CLOEXEC))
{
    if (own_fd_ >= 0)
        fd_ = own_fd_;
    const int flags = ::fcntl(fd_, F_GETFL);
    blocking_ = flags < 0 || (flags & O_NONBLOCK) == 0;
}

LogOutput::~LogOutput()
{
    if (own_fd_ >= 0)
        ::close(own_fd_);
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

void LogOutput::wake()
{
    const std::uint64_t one = 1;
    if (wake_fd_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
    }
}

LogOutputResult LogOutput::wait_writable(std::stop_token stop)
{
    for (;;) {
        // The eventfd stays readable once woken: from the stop on, only the
        // output is waited for, and no longer than the drain limit.
        const bool stopping = stop.stop_requested();
        pollfd waits[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
        const int ready = ::poll(waits, stopping ? 1 : 2, stopping ? LOG_DRAIN_LIMIT_MS : -1);
        if (ready < 0 && errno != EINTR) {
            error_ = errno;
            return LogOutputResult::failed;
        }
        if (ready == 0)
            return LogOutputResult::abandoned;
        // Writable, or an error or a hang-up, which the write then reports.
        if (ready > 0 && waits[0].revents != 0)
            return LogOutputResult::written;
    }
}

// A file that fills up (a full card) takes part of a line, then refuses the
// rest: the part is cut off again, so that the log ends with a whole line
// that a reader can trust. Only when nothing else wrote to the file since
// (a shell's `>file 2>&1` shares it with the messages): the file's end is
// then where this write left it.
void LogOutput::cut_to_whole_lines(std::string_view text, std::size_t written, off_t start)
{
    if (start < 0 || ::lseek(fd_, 0, SEEK_CUR) != start + static_cast<off_t>(written))
        return;
    const std::size_t line_end = text.substr(0, written).rfind('\n');
    const std::size_t kept = line_end == std::string_view::npos ? 0 : line_end + 1;
    if (kept < written && ::ftruncate(fd_, start + static_cast<off_t>(kept)) == 0)
        ::lseek(fd_, start + static_cast<off_t>(kept), SEEK_SET);
}

LogOutputResult LogOutput::write(std::string_view text, std::stop_token stop)
{
    // A file's place before the text, to cut a part line off after a
    // failure (-1 for a pipe or a terminal).
    const off_t start = ::lseek(fd_, 0, SEEK_CUR);
    const std::string_view whole = text;
    // A blocking descriptor is written only once poll() said it takes more;
    // a non-blocking one is tried first and waited for when it is full.
    bool wait_first = blocking_;
    while (!text.empty()) {
        if (wait_first) {
            if (LogOutputResult waited = wait_writable(stop); waited != LogOutputResult::written)
                return waited;
        }
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            wait_first = blocking_;
        } else if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_first = true;
        } else if (errno != EINTR) {
            error_ = errno;
            cut_to_whole_lines(whole, whole.size() - text.size(), start);
            return LogOutputResult::failed;
        }
    }
    return LogOutputResult::written;
}
