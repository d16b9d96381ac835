// The ECU link as a subsystem: the line to the ECU, the polling thread that
// reads every channel once per pass into the statistics, and the CSV log.
#pragma once

#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "ecu/ecu_settings.hpp"
#include "core/statistics.hpp"
#include "core/worker.hpp"
#include "ecu/ssm.hpp"

#include <cstdint>
#include <cstdio>
#include <stop_token>

class EcuLink {
public:
    // The log goes to `log` (standard output in the program). With
    // settings.gps_columns the log's GPS columns are read from `gps` and
    // `lap_timer` (both needed then).
    EcuLink(const EcuSettings& settings, Statistics& statistics, std::FILE* log = stdout,
            const GpsState* gps = nullptr, const LapTimer* lap_timer = nullptr);
    EcuLink(const EcuLink&) = delete;
    EcuLink& operator=(const EcuLink&) = delete;

    // Opens the port of ECU_PORT and sends the init request. False, after a
    // perror-style message, when the port cannot be opened.
    bool open();

    // Purges the port and starts the polling thread.
    void start();

    // Ends the polling thread and waits for it.
    void stop();

    // Closes the line; after stop().
    void close();

    // The polling thread is in its loop (the R key resets only then).
    bool running() const { return worker_.running(); }

    // One pass's talk with the ECU: a block read whose sample goes into the
    // statistics, or after a failed read a purge of the port; a port whose
    // device failed is reopened about once a second until it works again.
    void poll(std::stop_token stop = {});

    // Whether the device failed (cable pulled) and is being reopened.
    bool line_lost() const { return lost_; }

    SsmLine& line() { return line_; }
    const EcuSample& sample() const { return sample_; }

private:
    void run(std::stop_token stop);
    void stop_log();
    void serve_lost_line(std::stop_token stop);

    Statistics& statistics_;
    std::FILE* log_;
    bool log_enabled_;              // until the log fails
    const GpsState* gps_;           // with the GPS columns
    const LapTimer* lap_timer_;
    SsmLine line_;
    bool opened_ = false;
    EcuSample sample_{};
    bool lost_ = false;
    std::uint32_t last_attempt_ms_ = 0;
    Worker worker_;  // last: the thread ends before the members above go
};
