#include "ecu/ecu_link.hpp"

#include "core/clock.hpp"
#include "ecu/csv_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// Sleep between passes: it only yields the processor, the block read's own
// wait sets the pace.
constexpr std::uint32_t PASS_SLEEP_MS = 1;
// While the line is lost the pass waits as long as a block read would, so
// the log keeps its pace of about five lines a second.
constexpr std::uint32_t LOST_LINE_PASS_MS = SSM_BLOCK_ANSWER_WAIT_MS;
// A lost line is reopened about once a second: often enough to resume soon
// after the cable is back, rarely enough not to hammer a missing device.
constexpr std::uint32_t REOPEN_INTERVAL_MS = 1000;
// After reopening, the init answer is awaited only as long as a pass lasts,
// to keep the log's pace; its content is never used.
constexpr std::uint32_t REOPEN_INIT_WAIT_MS = LOST_LINE_PASS_MS;

constexpr const char* THREAD_NAME = "kantrel-ecu";

}  // namespace

EcuLink::EcuLink(const EcuSettings& settings, Statistics& statistics, std::FILE* log, const GpsState* gps,
                 const LapTimer* lap_timer)
    : statistics_(statistics), log_(log), log_enabled_(settings.log),
      gps_(settings.gps_columns && gps != nullptr && lap_timer != nullptr ? gps : nullptr), lap_timer_(lap_timer),
      line_{SerialPort{}, settings.car, settings.debug}
{
    line_.port.port_number = settings.port_number;
}

bool EcuLink::open()
{
    opened_ = SSM_open(line_);
    return opened_;
}

void EcuLink::start()
{
    COM_purge(&line_.port);
    worker_.start(THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void EcuLink::stop() { worker_.stop(); }

void EcuLink::close()
{
    if (!opened_)
        return;
    SSM_close(line_);
    opened_ = false;
}

void EcuLink::serve_lost_line(std::stop_token stop)
{
    if (CLOCK_tick_ms() - last_attempt_ms_ < REOPEN_INTERVAL_MS) {
        worker_.sleep_ms(stop, LOST_LINE_PASS_MS);
        return;
    }
    last_attempt_ms_ = CLOCK_tick_ms();
    COM_release(&line_.port);
    if (!COM_open(&line_.port)) {
        worker_.sleep_ms(stop, LOST_LINE_PASS_MS);
        return;
    }
    SSM_send_init(line_, REOPEN_INIT_WAIT_MS, stop);
    COM_purge(&line_.port);
    lost_ = line_.port.failed;
    if (!lost_)
        std::fprintf(stderr, "ECU link back: %s\n", line_.port.device_name.c_str());
}

void EcuLink::poll(std::stop_token stop)
{
    if (lost_) {
        serve_lost_line(stop);
    } else if (SSM_block_read(line_, sample_, stop)) {
        statistics_.store(sample_);
    } else if (line_.port.failed) {
        // The device itself is gone: the log goes on with the last values,
        // and the line is reopened now and then until the cable is back.
        lost_ = true;
        last_attempt_ms_ = CLOCK_tick_ms();
        // Once, for the driver and the journal: the log shows nothing of it.
        std::fprintf(stderr, "ECU link lost: %s\n", line_.port.device_name.c_str());
    } else {
        COM_purge(&line_.port);
    }
}

// A log that cannot be written stops with one message; the ECU is still
// polled for the meters, and the recording and the display go on.
void EcuLink::stop_log()
{
    const int error = errno;
    std::fprintf(stderr, "Log stopped: %s\n", std::strerror(error));
    log_enabled_ = false;
}

void EcuLink::run(std::stop_token stop)
{
    const Diagnostics& debug = line_.debug;
    debug.print(DEBUG_THREADS, "Running THREAD_ssm()...\n");
    if (log_enabled_ && !SSM_csv_header(log_, gps_ != nullptr))
        stop_log();
    statistics_.reset();

    std::uint32_t pass_end_ms = CLOCK_tick_ms();
    worker_.set_running(true);
    while (!stop.stop_requested()) {
        if (opened_)
            poll(stop);
        if (log_enabled_) {
            std::optional<CsvGpsFields> gps;
            if (gps_ != nullptr)
                gps = CsvGpsFields{gps_->position(), lap_timer_->view()};
            if (!SSM_csv_line(log_, CLOCK_local_time(), statistics_.copy_all(), gps ? &*gps : nullptr))
                stop_log();
        }
        CLOCK_sleep_ms(PASS_SLEEP_MS);
        debug.print(DEBUG_THREADS, "THREAD_ssm() : %dms\n", static_cast<int>(CLOCK_tick_ms() - pass_end_ms));
        pass_end_ms = CLOCK_tick_ms();
    }
}
