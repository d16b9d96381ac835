#include "ecu/ecu_link.hpp"

#include "core/clock.hpp"
#include "ecu/ecu_protocols.hpp"
#include "ecu/estimates.hpp"

#include <cstdio>

namespace {

// Sleep between passes: it only yields the processor, the read's own wait
// sets the pace. A fast read (ECU_FAST) has just waited on the port, which
// yields as well: its passes go on at once, at the line's pace.
constexpr std::uint32_t PASS_SLEEP_MS = 1;
// A lost line is reopened about once a second: often enough to resume soon
// after the cable is back, rarely enough not to hammer a missing device.
constexpr std::uint32_t REOPEN_INTERVAL_MS = 1000;

// An ECU answers the first read after it was woken; reads that find no
// answer for 3 s (some 15 passes, two or three when even the echo is
// missing) mean nobody answers: an ECU powered only at the next key
// position, or a line without an ECU. Said once, not for a read or two
// spoilt on a line just opened.
constexpr std::uint32_t NO_ANSWER_NOTICE_MS = 3000;

constexpr const char* THREAD_NAME = "kantrel-ecu";

}  // namespace

EcuLink::EcuLink(const EcuSettings& settings, Statistics& statistics, LogQueue* log)
    : statistics_(statistics), log_(log), protocol_name_(settings.protocol),
      protocol_(ECU_make_protocol(settings.protocol, settings.port_number, settings.debug)), car_(settings.car),
      debug_(settings.debug), answer_wait_(settings.fast ? AnswerWait::early : AnswerWait::paced)
{
}

bool EcuLink::open(MissingPort missing)
{
    if (!protocol_) {
        std::fprintf(stderr, "ECU protocol unknown: %s\n", protocol_name_.c_str());
        return false;
    }
    opened_ = protocol_->open();
    listening_since_ms_ = CLOCK_tick_ms();
    if (opened_ || missing == MissingPort::refuse)
        return opened_;
    // Not there yet (unplugged, or powered later than the computer): the
    // line is lost from the start, and the thread opens it as it would a
    // line whose cable was pulled.
    opened_ = true;
    lose_line();
    return true;
}

void EcuLink::start()
{
    if (protocol_)
        protocol_->discard();
    worker_.start(THREAD_NAME, [this](std::stop_token stop) { run(stop); });
}

void EcuLink::stop() { worker_.stop(); }

void EcuLink::close()
{
    if (!opened_)
        return;
    protocol_->close();
    opened_ = false;
}

void EcuLink::serve_lost_line(std::stop_token stop)
{
    if (CLOCK_tick_ms() - last_attempt_ms_ < REOPEN_INTERVAL_MS) {
        // As long as a read would wait, so the log keeps its pace.
        worker_.sleep_ms(stop, protocol_->pace_ms());
        return;
    }
    last_attempt_ms_ = CLOCK_tick_ms();
    if (!protocol_->reopen_port()) {
        worker_.sleep_ms(stop, protocol_->pace_ms());
        return;
    }
    protocol_->wake(WakeAfter::reopen, stop);
    protocol_->discard();
    lost_ = protocol_->failed();
    if (!lost_) {
        listening_since_ms_ = CLOCK_tick_ms();
        std::fprintf(stderr, "ECU link back: %s\n", protocol_->device().c_str());
    }
}

void EcuLink::lose_line()
{
    lost_ = true;
    last_attempt_ms_ = CLOCK_tick_ms();
    // Once, for the driver and the journal: the log shows nothing of it.
    std::fprintf(stderr, "ECU link lost: %s\n", protocol_->device().c_str());
}

void EcuLink::note_no_answer()
{
    if (answered_ || said_no_answer_ || CLOCK_tick_ms() - listening_since_ms_ < NO_ANSWER_NOTICE_MS)
        return;
    said_no_answer_ = true;
    std::fprintf(stderr, "ECU not answering: %s\n", protocol_->device().c_str());
}

bool EcuLink::poll(std::stop_token stop)
{
    if (lost_) {
        serve_lost_line(stop);
    } else if (EcuReading reading; protocol_->read(reading, answer_wait_, stop)) {
        sample_ = reading.sample;
        sample_taken_ = reading.taken;
        sample_.gear = ECU_gear_estimate(car_, sample_[Channel::vehicle], sample_[Channel::rpm]);
        statistics_.store(sample_);
        if (!answered_ && said_no_answer_)
            std::fprintf(stderr, "ECU answering: %s\n", protocol_->device().c_str());
        answered_ = true;
        return true;
    } else if (protocol_->failed()) {
        // The device itself is gone: the log goes on with the last values,
        // and the line is reopened now and then until the cable is back.
        lose_line();
    } else {
        protocol_->discard();
        if (!stop.stop_requested())
            note_no_answer();
    }
    return false;
}

void EcuLink::run(std::stop_token stop)
{
    const Diagnostics& debug = debug_;
    debug.print(DEBUG_THREADS, "Running THREAD_ssm()...\n");
    statistics_.reset();

    std::uint32_t pass_end_ms = CLOCK_tick_ms();
    worker_.set_running(true);
    while (!stop.stop_requested()) {
        const bool answered_now = opened_ && poll(stop);
        // A read cut short by the stop has no answer: no line for it.
        if (stop.stop_requested())
            break;
        // The log goes on at the link's pace, with the last values after a
        // failed read or while the line is lost; before the first answer
        // the record says there is none. An answered pass is dated when its
        // sample was taken, any other when it ends. A full queue drops the
        // record: the writer counts and says it.
        if (log_ != nullptr) {
            const ClockReading now = answered_now ? sample_taken_ : CLOCK_reading();
            log_->push(EcuLogRecord{++passes_, sample_, answered_, now.local, CLOCK_tick_at(now.monotonic_us), now.wall_us,
                                    now.monotonic_us});
        }
        if (answer_wait_ == AnswerWait::paced)
            CLOCK_sleep_ms(PASS_SLEEP_MS);
        debug.print(DEBUG_THREADS, "THREAD_ssm() : %dms\n", static_cast<int>(CLOCK_tick_ms() - pass_end_ms));
        pass_end_ms = CLOCK_tick_ms();
    }
}
