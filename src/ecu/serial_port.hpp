// The serial port to the ECU: its record and its operations, for protocols
// of bytes counted (a wait for a count of bytes) and of text (a read until
// a terminator byte).
#pragma once

#include "ecu/serial_settings.hpp"

#include <cstdint>
#include <stop_token>
#include <string>

constexpr int COM_NO_HANDLE = -1;

struct SerialPort {
    std::int32_t port_number = 1;  // ECU_PORT
    LineSettings settings{3, 1, 2, 0, 2};  // 4800 baud, 8 data bits, no parity, one stop bit, no flow control
    // A protocol's own rate in bits per second, in place of the settings'
    // baud index: any rate the kernel has a constant for. 0: the settings'.
    std::uint32_t baud_rate = 0;
    COMMTIMEOUTS timeouts{1000, 100, 5000, 100, 5000};
    std::string device_name;  // built by COM_open from port_number
    DCB dcb{};
    int handle = COM_NO_HANDLE;
    // Set when a read or write failed with an error rather than a time-out:
    // the device itself is gone (cable pulled). Cleared by COM_open.
    bool failed = false;
};

// 1 when the port is open and configured, 0 on failure (nothing left open;
// a baud rate the line cannot run at is such a failure).
int COM_open(SerialPort* port);
// Non-zero when the port was purged, flushed, cleared and closed; 0 at the
// first failing step, which leaves the port open.
int COM_close(SerialPort* port);
// 1 when queued input and output were dropped; 0 on failure or without a handle.
int COM_purge(SerialPort* port);
// Bytes placed in buffer (0 to count, a time-out gives a short count), or -1
// when the device failed.
int COM_read(SerialPort* port, std::uint8_t* buffer, int count);
// Bytes written (short on time-out), or -1 when the device failed.
int COM_write(SerialPort* port, const std::uint8_t* buffer, int count);

// How a wait for input ended.
enum class InputWait {
    ready,      // the bytes are queued
    timed_out,  // fewer came within the limit
    stopped,    // a stop was requested
    failed,     // the device failed (the port is marked failed)
};

// Waits until at least `count` bytes (1 to 255) are queued, at most limit_ms,
// taking none of them: the read that follows finds them as it would after a
// sleep. A stop ends the wait at once.
InputWait COM_wait_for_input(SerialPort* port, int count, std::uint32_t limit_ms, std::stop_token stop = {});

// Closes the handle whatever state the device is in, for a port whose device
// has gone away; COM_close would give up at its first failing step.
void COM_release(SerialPort* port);

// How a read until a terminator ended.
enum class TextEnd {
    terminator,  // the terminator came: it is the last byte read
    timed_out,   // not within the limit: the bytes read are what came
    full,        // the buffer filled before the terminator came
    stopped,     // a stop was requested
    failed,      // the device failed (the port is marked failed)
};

struct TextRead {
    int count;  // bytes placed in the buffer
    TextEnd end;
};

// Reads until the terminator byte, at most `capacity` bytes and limit_ms.
// Nothing after the terminator is taken: the next read finds it. A stop
// ends the wait at once.
TextRead COM_read_until(SerialPort* port, std::uint8_t terminator, std::uint8_t* buffer, int capacity,
                        std::uint32_t limit_ms, std::stop_token stop = {});
