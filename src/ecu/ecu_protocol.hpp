// An ECU protocol as the link sees it: open and wake the line, read one
// sample with its clock reading, the pace of a pass, close, and the
// protocol's name. Each protocol is a driver in its own files, listed by
// name in ecu_protocols.cpp; what the link does around the reads
// (reconnecting, its messages, the statistics, the gear, the log's records,
// ECU_FAST) is the same for every driver.
#pragma once

#include "core/channels.hpp"
#include "core/clock.hpp"
#include "core/diagnostics.hpp"
#include "ecu/serial_port.hpp"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// How a read waits for its answer (ECU_FAST).
enum class AnswerWait {
    paced,  // the protocol's whole wait (pace_ms), the same every pass
    early,  // ends as soon as the answer is in; gives up no sooner than the paced wait
};

// When the ECU is woken.
enum class WakeAfter {
    open,    // the link's open: as long as the ECU needs
    reopen,  // a lost line came back: within one pass, so the log keeps its pace
};

// One read's sample and the moment it was taken: the log dates the sample
// by it.
struct EcuReading {
    EcuSample sample;
    ClockReading taken;
};

class EcuProtocol {
public:
    // The line of ECU_PORT, in the port's own settings until the driver's
    // constructor changes them.
    EcuProtocol(std::int32_t port_number, Diagnostics debug);
    virtual ~EcuProtocol() = default;
    EcuProtocol(const EcuProtocol&) = delete;
    EcuProtocol& operator=(const EcuProtocol&) = delete;

    // The name a configuration chooses the protocol by; for messages too.
    virtual const char* name() const = 0;

    // How long a read waits for its answer at most: the link's passes keep
    // this pace, while the line is lost too.
    virtual std::uint32_t pace_ms() const = 0;

    // Wakes the ECU on the line just opened. A stop ends the wait.
    virtual void wake(WakeAfter after, std::stop_token stop = {}) = 0;

    // True with every channel of the reading's sample filled and the moment
    // taken (the gear is left to the link), false with `reading` unchanged.
    // A stop ends the wait for the answer, which is then given up (false),
    // the answer left for the next discard().
    virtual bool read(EcuReading& reading, AnswerWait wait, std::stop_token stop = {}) = 0;

    // The serial line, the same for every protocol.

    // Opens the port and wakes the ECU. False, after a message in perror's
    // form, when the port cannot be opened.
    bool open();
    // Opens a lost line's port again, silently, whatever state it was left
    // in; the ECU is not woken yet.
    bool reopen_port();
    // Drops whatever is queued either way (after a failed read).
    void discard();
    // Whether the device failed (cable pulled) rather than timed out.
    bool failed() const { return port_.failed; }
    void close();
    const std::string& device() const { return port_.device_name; }
    SerialPort& port() { return port_; }

protected:
    SerialPort port_;
    Diagnostics debug_;
};

// True when a protocol's table of how it reads the channels has a row for
// every channel of core's table, each at its channel's place: every
// protocol's table is checked by it at compile time.
template <typename Row, std::size_t N>
constexpr bool ECU_covers_channels(const std::array<Row, N>& rows)
{
    if (N != CHANNEL_COUNT)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].channel != CHANNELS[i].channel)
            return false;
    return true;
}
