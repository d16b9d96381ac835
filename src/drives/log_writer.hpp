// The log writer: the drive log's own thread. It takes the records of the
// ECU link and of the GPS thread from the log queue in the order they came,
// keeps the latest position, and writes the header and then one CSV line
// per ECU record that holds an answer; until the first such record (an ECU
// that has not answered yet, or no ECU at all) each GPS fix gives a line
// instead, at most ten a second. Each line is written at once, so a log redirected to a file loses
// nothing when the power goes. Neither producer ever waits for it or for
// its output: a slow card or a reader that stops reading holds up this
// thread alone, and what the queue cannot hold meanwhile is dropped,
// counted and said.
#pragma once

#include "core/diagnostics.hpp"
#include "core/log_queue.hpp"
#include "core/worker.hpp"
#include "drives/clock_steps.hpp"
#include "drives/log_columns.hpp"
#include "drives/log_output.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

// Until the ECU answers, a fix gives a line at least this long after the
// last one: at most ten lines a second, the most a receiver gives (10 Hz)
// and twice the ECU's own pace.
inline constexpr std::uint32_t LOG_FIX_LINE_INTERVAL_MS = 100;

// What the entry sets from the ECU's settings.
struct LogWriterSettings {
    bool gps_columns = false;  // GPS_USE 1: the five GPS and lap columns after Battery
    Diagnostics debug;
    // Where the wall clock's steps between two lines are kept
    // (drives/clock_steps.hpp): the drive's <stem>.clock; empty for none.
    std::string clock_steps_path;
    bool sector_columns = false;  // with the GPS columns and sectors on: the two sector columns after them
};

inline constexpr const char* LOG_THREAD_NAME = "kantrel-log";

class LogWriter {
public:
    // Writes to `fd` (standard output, or the drive's log file), which must
    // stay open until the writer has stopped. The lap and sector columns are
    // those each record was stamped with as it came (core/log_queue.hpp).
    LogWriter(const LogWriterSettings& settings, LogQueue& queue, int fd);
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void start();

    // After the producers have stopped, so their last records are written:
    // writes what is queued, gives up on an output that takes nothing for
    // LOG_DRAIN_LIMIT_MS (the rest counts as dropped), says on standard
    // error how many lines were dropped, if any, and ends the thread.
    void stop();

    bool started() const { return worker_.started(); }
    bool running() const { return worker_.running(); }

    // Data lines written so far.
    std::uint64_t lines_written() const { return lines_written_.load(); }

private:
    void run(std::stop_token stop);
    void take(const EcuLogRecord& record, const LogLapColumns& laps, std::stop_token stop);
    void take(const GpsLogRecord& record, const LogLapColumns& laps, std::stop_token stop);
    // A data line from a record with these clock readings.
    void write_line(const std::string& line, std::int64_t wall_us, std::int64_t monotonic_us, std::stop_token stop);
    // Writes a whole line (or the header); false once the log has ended.
    bool write(const std::string& text, std::stop_token stop);
    void say_dropping();
    void report_dropped() const;

    const LogWriterSettings settings_;
    const LogShape shape_;
    LogQueue& queue_;
    const int fd_;
    std::optional<LogOutput> output_;  // from the start on: a writer never started holds nothing open
    // Used by the thread alone.
    GpsPosition position_;
    bool ecu_answered_ = false;  // from the first ECU record with an answer, its passes give the lines
    std::uint32_t last_fix_line_ms_ = 0;
    std::uint64_t fix_lines_ = 0;  // lines given by fixes, for the count of lines at the end
    ClockStepFile clock_steps_;
    bool failed_ = false;     // the output refused a line: "Log stopped"
    bool abandoned_ = false;  // the output took nothing for the drain limit at the end
    std::uint64_t lines_abandoned_ = 0;
    bool said_dropping_ = false;
    std::atomic<std::uint64_t> lines_written_{0};
    Worker worker_;  // last: the thread ends before the members above go
};
