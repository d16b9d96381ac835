// Where the log's lines go: a descriptor (standard output, or a drive's log
// file), written by the log writer's thread alone. A wait for the output to
// take more ends as soon as a stop is requested, without polling: poll()
// waits on the descriptor together with an eventfd that wake() writes.
// From the stop on, an output that takes nothing for LOG_DRAIN_LIMIT_MS is
// given up, so a quit never hangs on a reader that stopped reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <stop_token>
#include <string_view>

// Long enough for a reader that is only slow (a logger busy for a moment, a
// card flushing), short enough that a quit, and a car's power-down, never
// waits long for one that is gone for good.
inline constexpr int LOG_DRAIN_LIMIT_MS = 2000;

enum class LogOutputResult {
    written,    // all of it
    failed,     // the output refused it (error() says why); a file keeps whole lines of it only
    abandoned,  // stopping, and the output took nothing for LOG_DRAIN_LIMIT_MS
};

class LogOutput {
public:
    // Writes to `fd`, which stays open as long as this output and is never
    // closed by it.
    explicit LogOutput(int fd);
    ~LogOutput();
    LogOutput(const LogOutput&) = delete;
    LogOutput& operator=(const LogOutput&) = delete;

    // Ends the present wait and every later one that has no limit yet: for
    // the writer's stop callback, on whichever thread requests the stop.
    void wake();

    // Writes all of `text`, waiting as long as the output needs until `stop`
    // is requested, then at most LOG_DRAIN_LIMIT_MS for each step.
    LogOutputResult write(std::string_view text, std::stop_token stop);

    // The errno of the failure.
    int error() const { return error_; }

private:
    LogOutputResult wait_writable(std::stop_token stop);
    void cut_to_whole_lines(std::string_view text, std::size_t written, off_t start);

    int fd_;            // what is written: the given descriptor, or own_fd_
    int own_fd_ = -1;   // a non-blocking description of a pipe, opened here
    int wake_fd_ = -1;  // the eventfd wake() writes
    bool blocking_ = true;
    int error_ = 0;
};
