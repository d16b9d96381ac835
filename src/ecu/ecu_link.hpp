// The ECU link as a subsystem: the line to the ECU, and the polling thread
// that reads every channel once per pass into the statistics and hands each
// pass's sample to the log's queue.
#pragma once

#include "core/log_queue.hpp"
#include "core/statistics.hpp"
#include "core/worker.hpp"
#include "ecu/ecu_protocol.hpp"
#include "ecu/ecu_settings.hpp"

#include <cstdint>
#include <memory>
#include <stop_token>

// What open() does with a port that cannot be opened.
enum class MissingPort {
    refuse,       // the start fails
    keep_trying,  // a line lost from the start: the thread opens it about once a second
};

class EcuLink {
public:
    // With a `log`, every pass offers it a record: the sample the link holds
    // and when. The link never waits for the log.
    EcuLink(const EcuSettings& settings, Statistics& statistics, LogQueue* log = nullptr);
    EcuLink(const EcuLink&) = delete;
    EcuLink& operator=(const EcuLink&) = delete;

    // Opens the port of ECU_PORT and wakes the ECU. A port that cannot be
    // opened is said in perror's form; then false, or with `keep_trying`
    // true, the line counting as lost (said once) and opened again by the
    // polling thread like one whose cable was pulled. A protocol no driver
    // has is said, and false.
    bool open(MissingPort missing = MissingPort::refuse);

    // Purges the port and starts the polling thread.
    void start();

    // Ends the polling thread and waits for it.
    void stop();

    // Closes the line; after stop().
    void close();

    // The polling thread is in its loop (the R key resets only then).
    bool running() const { return worker_.running(); }

    // One pass's talk with the ECU: a read whose sample, with the gear
    // estimated from it, goes into the statistics, or after a failed read a
    // purge of the port; a port whose device failed is reopened about once a
    // second until it works again. True when the pass's read was answered.
    bool poll(std::stop_token stop = {});

    // Whether the device failed (cable pulled) and is being reopened.
    bool line_lost() const { return lost_; }

    // Whether the ECU has answered a read since the link was opened.
    bool answered() const { return answered_; }

    // The protocol's driver, as the settings chose it.
    EcuProtocol& protocol() { return *protocol_; }
    const EcuSample& sample() const { return sample_; }

private:
    void run(std::stop_token stop);
    void serve_lost_line(std::stop_token stop);
    void lose_line();
    void note_no_answer();

    Statistics& statistics_;
    LogQueue* log_;
    std::string protocol_name_;
    std::unique_ptr<EcuProtocol> protocol_;  // none for a name no driver has
    CarSettings car_;
    Diagnostics debug_;
    AnswerWait answer_wait_;
    bool opened_ = false;
    // The latest answer's; nothing before the first (answered_ false).
    EcuSample sample_{};
    ClockReading sample_taken_{};  // when it was taken
    bool answered_ = false;
    bool said_no_answer_ = false;
    std::uint32_t listening_since_ms_ = 0;  // when the line last opened
    std::uint64_t passes_ = 0;
    bool lost_ = false;
    std::uint32_t last_attempt_ms_ = 0;
    Worker worker_;  // last: the thread ends before the members above go
};
