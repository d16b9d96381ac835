#include "ecu/serial_port.hpp"

#include "core/clock.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int remaining_ms(std::uint32_t started_ms, std::uint32_t limit_ms)
{
    std::uint32_t spent = CLOCK_tick_ms() - started_ms;
    return spent >= limit_ms ? 0 : static_cast<int>(limit_ms - spent);
}

// The line's modem controls: DTR on (it powers many K-line interfaces), RTS
// as the line parameters say. A pseudo-terminal has no modem lines; that is
// no failure.
void set_modem_lines(int handle, const DCB& dcb)
{
    int dtr = TIOCM_DTR;
    int rts = TIOCM_RTS;
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE)
        ioctl(handle, TIOCMBIS, &dtr);
    else
        ioctl(handle, TIOCMBIC, &dtr);
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        ioctl(handle, TIOCMBIS, &rts);
    else if (dcb.fRtsControl == RTS_CONTROL_DISABLE)
        ioctl(handle, TIOCMBIC, &rts);
}

bool purge_flush_clear(int handle)
{
    if (tcflush(handle, TCIOFLUSH) != 0)
        return false;
    // Nothing is left to send after the purge, so this returns at once on a
    // working line; it fails on a line whose device is gone.
    if (tcdrain(handle) != 0)
        return false;
    // Line errors need no clearing here: the kernel reports none that stick.
    return true;
}

// An eventfd that a stop makes readable, for poll() beside the port. None
// (-1) for a token that can never stop.
class StopEvent {
public:
    explicit StopEvent(std::stop_token stop)
        : fd_(stop.stop_possible() ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1)
    {
        if (fd_ >= 0)
            callback_.emplace(stop, [fd = fd_] {
                const std::uint64_t one = 1;
                [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
            });
    }
    ~StopEvent()
    {
        callback_.reset();  // before the descriptor it writes goes
        if (fd_ >= 0)
            close(fd_);
    }
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

// The line's settings with a wait's VMIN, put back when the wait ends.
class MinimumInput {
public:
    MinimumInput(int handle, int count) : handle_(handle)
    {
        if (tcgetattr(handle_, &saved_) != 0)
            return;
        termios waiting = saved_;
        waiting.c_cc[VMIN] = static_cast<cc_t>(count);
        waiting.c_cc[VTIME] = 0;
        set_ = tcsetattr(handle_, TCSANOW, &waiting) == 0;
    }
    ~MinimumInput()
    {
        if (set_)
            tcsetattr(handle_, TCSANOW, &saved_);
    }
    MinimumInput(const MinimumInput&) = delete;
    MinimumInput& operator=(const MinimumInput&) = delete;
    bool set() const { return set_; }

private:
    int handle_;
    termios saved_{};
    bool set_ = false;
};

// Waits until the line is readable, at most limit_ms from started_ms; a
// stop ends the wait at once.
InputWait wait_readable(SerialPort* port, const StopEvent& stopping, std::uint32_t started_ms,
                        std::uint32_t limit_ms)
{
    for (;;) {
        const int wait_ms = remaining_ms(started_ms, limit_ms);
        if (wait_ms <= 0)
            return InputWait::timed_out;
        pollfd waits[2] = {{port->handle, POLLIN, 0}, {stopping.fd(), POLLIN, 0}};
        const int ready = poll(waits, stopping.fd() >= 0 ? 2 : 1, wait_ms);
        if (ready < 0 && errno != EINTR) {
            port->failed = true;
            return InputWait::failed;
        }
        if (ready <= 0)
            continue;  // the next round finds the limit passed
        if (waits[1].revents != 0)
            return InputWait::stopped;
        if (waits[0].revents & POLLIN)
            return InputWait::ready;
        // An error or a hang-up: the device is gone.
        port->failed = true;
        return InputWait::failed;
    }
}

}  // namespace

int COM_open(SerialPort* port)
{
    port->device_name = COM_device_path(port->port_number, std::getenv("KANTREL_SERIAL_DEVICE"));
    COM_build_dcb(port->settings, port->dcb);
    if (port->baud_rate != 0)
        port->dcb.BaudRate = port->baud_rate;
    COM_set_read_timeouts(port->timeouts);
    port->failed = false;

    // Non-blocking, so neither the open nor a read waits for a carrier; the
    // time-outs are kept by poll().
    port->handle = open(port->device_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->handle < 0)
        return 0;
    // Nobody else may use the line while we do (as far as the kernel allows).
    ioctl(port->handle, TIOCEXCL);
    purge_flush_clear(port->handle);

    termios line{};
    if (!COM_termios_from_dcb(port->dcb, line) || tcsetattr(port->handle, TCSANOW, &line) != 0) {
        COM_release(port);
        return 0;
    }
    set_modem_lines(port->handle, port->dcb);
    return 1;
}

void COM_release(SerialPort* port)
{
    if (port->handle < 0)
        return;
    ioctl(port->handle, TIOCNXCL);
    close(port->handle);
    port->handle = COM_NO_HANDLE;
}

int COM_close(SerialPort* port)
{
    if (port == nullptr || port->handle < 0)
        return 0;
    if (!purge_flush_clear(port->handle))
        return 0;
    ioctl(port->handle, TIOCNXCL);
    int closed = close(port->handle) == 0;
    port->handle = COM_NO_HANDLE;
    return closed;
}

int COM_purge(SerialPort* port)
{
    if (port == nullptr || port->handle < 0)
        return 0;
    return purge_flush_clear(port->handle) ? 1 : 0;
}

int COM_read(SerialPort* port, std::uint8_t* buffer, int count)
{
    const COMMTIMEOUTS& limits = port->timeouts;
    const std::uint32_t started_ms = CLOCK_tick_ms();
    const std::uint32_t total_ms =
        limits.ReadTotalTimeoutConstant + limits.ReadTotalTimeoutMultiplier * static_cast<std::uint32_t>(count);
    std::uint32_t last_byte_ms = started_ms;
    int got = 0;
    while (got < count) {
        int wait_ms = remaining_ms(started_ms, total_ms);
        // The gap between bytes counts only once the first byte is in, and
        // ends the read when it is more than the interval time-out.
        if (got > 0 && limits.ReadIntervalTimeout > 0) {
            int gap_ms = remaining_ms(last_byte_ms, limits.ReadIntervalTimeout + 1);
            if (gap_ms < wait_ms)
                wait_ms = gap_ms;
        }
        if (wait_ms <= 0)
            break;
        pollfd ready{port->handle, POLLIN, 0};
        int polled = poll(&ready, 1, wait_ms);
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            port->failed = true;
            return -1;
        }
        if (polled == 0)
            continue;  // the next round finds the limit passed
        if (ready.revents & (POLLERR | POLLNVAL)) {
            port->failed = true;
            return -1;
        }
        ssize_t n = read(port->handle, buffer + got, static_cast<size_t>(count - got));
        if (n > 0) {
            got += static_cast<int>(n);
            last_byte_ms = CLOCK_tick_ms();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // An error, or end of file on a line that hung up: the device is gone.
        port->failed = true;
        return -1;
    }
    return got;
}

int COM_write(SerialPort* port, const std::uint8_t* buffer, int count)
{
    const COMMTIMEOUTS& limits = port->timeouts;
    const std::uint32_t started_ms = CLOCK_tick_ms();
    const std::uint32_t total_ms =
        limits.WriteTotalTimeoutConstant + limits.WriteTotalTimeoutMultiplier * static_cast<std::uint32_t>(count);
    int put = 0;
    while (put < count) {
        ssize_t n = write(port->handle, buffer + put, static_cast<size_t>(count - put));
        if (n > 0) {
            put += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            port->failed = true;
            return -1;
        }
        int wait_ms = remaining_ms(started_ms, total_ms);
        if (wait_ms <= 0)
            break;
        pollfd ready{port->handle, POLLOUT, 0};
        int polled = poll(&ready, 1, wait_ms);
        if (polled < 0 && errno != EINTR) {
            port->failed = true;
            return -1;
        }
        if (polled > 0 && (ready.revents & (POLLERR | POLLNVAL))) {
            port->failed = true;
            return -1;
        }
    }
    return put;
}

InputWait COM_wait_for_input(SerialPort* port, int count, std::uint32_t limit_ms, std::stop_token stop)
{
    const std::uint32_t started_ms = CLOCK_tick_ms();
    // Linux's terminal layer reports a line readable only once VMIN bytes are
    // queued when VTIME is 0: one poll() then waits for the whole count, and
    // nothing is taken from the queue.
    MinimumInput minimum(port->handle, count);
    if (!minimum.set()) {
        port->failed = true;
        return InputWait::failed;
    }
    StopEvent stopping(stop);
    return wait_readable(port, stopping, started_ms, limit_ms);
}

TextRead COM_read_until(SerialPort* port, std::uint8_t terminator, std::uint8_t* buffer, int capacity,
                        std::uint32_t limit_ms, std::stop_token stop)
{
    const std::uint32_t started_ms = CLOCK_tick_ms();
    StopEvent stopping(stop);
    int got = 0;
    while (got < capacity) {
        switch (wait_readable(port, stopping, started_ms, limit_ms)) {
        case InputWait::ready: break;
        case InputWait::timed_out: return {got, TextEnd::timed_out};
        case InputWait::stopped: return {got, TextEnd::stopped};
        case InputWait::failed: return {got, TextEnd::failed};
        }
        // What is queued, a byte a read: a read of more could take bytes
        // beyond the terminator, which belong to the next read. The line's
        // VMIN of 0 makes a read of an empty queue give 0: only a line that
        // hung up does so when poll() has just found it readable.
        for (bool first = true; got < capacity; first = false) {
            const ssize_t n = read(port->handle, buffer + got, 1);
            if (n == 1) {
                if (buffer[got++] == terminator)
                    return {got, TextEnd::terminator};
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if ((n == 0 && !first) || (n < 0 && errno == EAGAIN))
                break;
            // An error, or end of file on a line that hung up.
            port->failed = true;
            return {got, TextEnd::failed};
        }
    }
    return {got, TextEnd::full};
}
