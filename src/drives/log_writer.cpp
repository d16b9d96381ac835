#include "drives/log_writer.hpp"

#include "drives/log_columns.hpp"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <variant>

LogWriter::LogWriter(const LogWriterSettings& settings, LogQueue& queue, int fd)
    : settings_(settings),
      shape_(LOG_shape(settings.gps_columns, settings.sector_columns)),
      queue_(queue),
      fd_(fd),
      clock_steps_(settings.clock_steps_path)
{
}

void LogWriter::start()
{
    worker_.stop();  // before the output it writes goes
    output_.emplace(fd_);
    worker_.start(LOG_THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void LogWriter::stop() { worker_.stop(); }

bool LogWriter::write(const std::string& text, std::stop_token stop)
{
    switch (output_->write(text, stop)) {
    case LogOutputResult::written:
        return true;
    case LogOutputResult::failed:
        // Once; the ECU is still polled for the meters, and the recording
        // and the display go on.
        std::fprintf(stderr, "Log stopped: %s\n", std::strerror(output_->error()));
        failed_ = true;
        queue_.close();
        return false;
    case LogOutputResult::abandoned:
        abandoned_ = true;
        queue_.drop_queued();
        return false;
    }
    return false;
}

void LogWriter::take(const EcuLogRecord& record, const LogLapColumns& laps, std::stop_token stop)
{
    // Before its first answer the ECU has no values to show: the GPS fixes
    // give the lines meanwhile.
    if (!record.answered)
        return;
    ecu_answered_ = true;
    const LogLineValues line{record.local_time, &record.sample, position_, laps};
    write_line(LOG_line(shape_, line), record.wall_us, record.monotonic_us, stop);
}

void LogWriter::take(const GpsLogRecord& record, const LogLapColumns& laps, std::stop_token stop)
{
    position_ = record.position;
    if (ecu_answered_ || !settings_.gps_columns || !position_.valid)
        return;
    if (fix_lines_ > 0 && record.tick_ms - last_fix_line_ms_ < LOG_FIX_LINE_INTERVAL_MS)
        return;
    last_fix_line_ms_ = record.tick_ms;
    ++fix_lines_;
    const LogLineValues line{record.local_time, nullptr, position_, laps};
    write_line(LOG_line(shape_, line), record.wall_us, record.monotonic_us, stop);
}

void LogWriter::write_line(const std::string& line, std::int64_t wall_us, std::int64_t monotonic_us,
                           std::stop_token stop)
{
    // The line's number in the file: the header is line 1.
    clock_steps_.look(lines_written_.load() + 2, wall_us, monotonic_us);
    if (write(line, stop))
        ++lines_written_;
    else if (abandoned_)
        ++lines_abandoned_;
}

void LogWriter::say_dropping()
{
    if (said_dropping_ || abandoned_)
        return;  // said, or what is given up is said in the count at the end
    const LogQueueCounts counts = queue_.counts();
    if (counts.ecu_dropped + counts.gps_dropped == 0)
        return;
    said_dropping_ = true;
    std::fprintf(stderr, "Log: its output fell behind; lines are dropped (counted when the log stops)\n");
}

void LogWriter::report_dropped() const
{
    if (failed_)
        return;  // "Log stopped" said it
    const LogQueueCounts counts = queue_.counts();
    const unsigned long long dropped = counts.ecu_dropped + lines_abandoned_;
    if (dropped == 0 && counts.gps_dropped == 0)
        return;
    std::fprintf(stderr, "Log dropped %llu of %llu lines", dropped,
                 static_cast<unsigned long long>(counts.ecu_offered + fix_lines_));
    if (counts.gps_dropped > 0)
        std::fprintf(stderr, " and %llu of %llu positions", static_cast<unsigned long long>(counts.gps_dropped),
                     static_cast<unsigned long long>(counts.gps_offered));
    if (abandoned_)
        std::fprintf(stderr, ": its output took nothing for %d s at the end\n", LOG_DRAIN_LIMIT_MS / 1000);
    else
        std::fprintf(stderr, ": its output fell behind\n");
}

void LogWriter::run(std::stop_token stop)
{
    // A reader that goes away (`| head`, a logger that dies) must end the
    // log, not the program, whatever the process does with SIGPIPE: blocked
    // here, the write fails with EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    settings_.debug.print(DEBUG_THREADS, "Running THREAD_log()...\n");
    std::stop_callback wake_output(stop, [this] { output_->wake(); });
    worker_.set_running(true);

    if (write(LOG_header(shape_), stop)) {
        LogRecord record;
        LogLapColumns laps;
        while (!abandoned_ && queue_.pop(record, laps, stop)) {
            std::visit([this, &laps, &stop](const auto& taken) { take(taken, laps, stop); }, record);
            say_dropping();
        }
    }
    report_dropped();
}
