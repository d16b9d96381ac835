// gpsd's reports as whole lines, read from its socket here rather than by
// the client library. The library's own read (gps_read after gps_waiting)
// cannot be bounded: gps_waiting answers "ready" at once while any part of
// a line is in the library's buffer, without looking at the socket, and
// gps_read on the non-blocking socket then finds no more bytes and returns
// 0, so a line that stops half way (a stalled or broken gpsd) keeps the
// thread spinning through both at full speed for as long as it lasts; a
// line longer than the library's 20 KB buffer comes back as an error with
// no reason, like a closed connection. Here every wait is on the socket
// itself, a line may hold at most GPSD_LINE_MAX_BYTES and must be complete
// within GPSD_LINE_MAX_MS of its first byte; each whole line is handed to
// the library's parser (gps_unpack).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The longest line taken: the client library's own buffer, twice the
// longest report gpsd writes (GPS_JSON_RESPONSE_MAX, 10240 bytes).
inline constexpr std::size_t GPSD_LINE_MAX_BYTES = 20480;
// gpsd writes each report at once; its bytes arrive within milliseconds of
// each other. A line still unfinished after this is from a gpsd that
// stalled: the connection is dropped so the position is not held.
inline constexpr std::uint32_t GPSD_LINE_MAX_MS = 1000;

enum class GpsdRead {
    line,      // a whole line, without its newline
    nothing,   // no whole line within the wait
    closed,    // gpsd closed the connection
    failed,    // the socket failed (errno says why)
    too_long,  // a line longer than the limit
    too_slow,  // a line unfinished for longer than the limit
};

class GpsdLines {
public:
    explicit GpsdLines(std::uint32_t line_max_ms = GPSD_LINE_MAX_MS) : line_max_ms_(line_max_ms) {}

    // Forgets what was read (a new connection).
    void clear();

    // The next whole line from the socket `fd` into `line`, waiting at most
    // `wait_ms` for bytes to come.
    GpsdRead next(int fd, int wait_ms, std::string& line);

    // Why a connection ends (closed, failed, too_long, too_slow), for a message.
    std::string why(GpsdRead result) const;

private:
    bool take_line(std::string& line);

    const std::uint32_t line_max_ms_;
    std::string pending_;               // bytes after the last whole line
    std::uint32_t pending_since_ms_ = 0;  // the tick its first byte came
    int error_ = 0;                       // errno of the last failure
};
