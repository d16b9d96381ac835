#include "gps/gpsd_lines.hpp"

#include "core/clock.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

void GpsdLines::clear() { pending_.clear(); }

bool GpsdLines::take_line(std::string& line)
{
    const auto end = pending_.find('\n');
    if (end == std::string::npos || end > GPSD_LINE_MAX_BYTES)
        return false;
    line.assign(pending_, 0, end);
    pending_.erase(0, end + 1);
    // What is left came with the latest bytes.
    pending_since_ms_ = CLOCK_tick_ms();
    return true;
}

GpsdRead GpsdLines::next(int fd, int wait_ms, std::string& line)
{
    if (take_line(line))
        return GpsdRead::line;
    if (pending_.size() > GPSD_LINE_MAX_BYTES)
        return GpsdRead::too_long;
    if (!pending_.empty() && CLOCK_tick_ms() - pending_since_ms_ > line_max_ms_)
        return GpsdRead::too_slow;

    pollfd socket{fd, POLLIN, 0};
    const int ready = poll(&socket, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
        error_ = errno;
        return GpsdRead::failed;
    }
    if (ready <= 0)
        return GpsdRead::nothing;
    // One read a call: a gpsd that floods the socket still lets the caller
    // look at its stop token between reads.
    std::array<char, 4096> chunk;
    const ssize_t got = recv(fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (got == 0)
        return GpsdRead::closed;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return GpsdRead::nothing;
    if (got < 0) {
        error_ = errno;
        return GpsdRead::failed;
    }
    if (pending_.empty())
        pending_since_ms_ = CLOCK_tick_ms();
    pending_.append(chunk.data(), static_cast<std::size_t>(got));
    if (take_line(line))
        return GpsdRead::line;
    return pending_.size() > GPSD_LINE_MAX_BYTES ? GpsdRead::too_long : GpsdRead::nothing;
}

std::string GpsdLines::why(GpsdRead result) const
{
    char text[96];
    if (result == GpsdRead::too_long)
        std::snprintf(text, sizeof text, "a line longer than %zu bytes", GPSD_LINE_MAX_BYTES);
    else if (result == GpsdRead::too_slow)
        std::snprintf(text, sizeof text, "a line unfinished after %u ms", line_max_ms_);
    else if (result == GpsdRead::failed)
        std::snprintf(text, sizeof text, "%s", std::strerror(error_));
    else
        std::snprintf(text, sizeof text, "connection closed");
    return text;
}
