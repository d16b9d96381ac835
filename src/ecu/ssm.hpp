// The SSM request/response protocol: opening the ECU connection, one block
// read of all twelve channels, decoding into engineering units, and the gear
// estimate.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

struct SSM_data {
    double rpm;        // rev/min
    double throttle;   // percent
    double vehicle;    // km/h
    double boost;      // kg/cm2
    double coolant;    // degrees Celsius
    double intakeair;  // degrees Celsius
    double battery;    // volts
    std::uint8_t gear; // 0 (none) to 6
    double maf;        // g/s
    double afr;        // air/fuel ratio
    double fuel;       // km/L
};

// The open ECU connection's record; null when the ECU is not used. Set by the
// main thread before the polling thread starts, released after it ended.
extern std::unique_ptr<SSM_data> ssm_device;

constexpr int SSM_BUFFER_SIZE = 128;
constexpr int SSM_INIT_REQUEST_SIZE = 6;
constexpr int SSM_BLOCK_REQUEST_SIZE = 43;
constexpr int SSM_BLOCK_ANSWER_SIZE = 18;
constexpr int SSM_CHANNEL_COUNT = 12;

// The echo of the 43 request bytes and the 18-byte answer take about 130 ms
// at 4800 baud; 200 ms leaves room for the ECU's own reply delay. This wait
// sets the pace of the polling thread.
constexpr std::uint32_t SSM_BLOCK_ANSWER_WAIT_MS = 200;

inline constexpr std::array<std::uint8_t, SSM_INIT_REQUEST_SIZE> SSM_INIT_REQUEST = {
    0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};

// The block read request, its checksum computed.
std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> SSM_block_request();

// The record of a new connection (port opened, init request sent), or null
// after a perror-style message.
std::unique_ptr<SSM_data> SSM_open();

// 1 when a valid answer was decoded into the record, 0 otherwise with the
// record unchanged.
int SSM_block_read(SSM_data* device);

// Closes the port and frees the record; always 1.
int SSM_close(std::unique_ptr<SSM_data> device);

// Checks what came back for a block read (got bytes of the request's echo
// and the answer, the rest of `received` zero) and decodes it into `out`:
// 1 when it is a valid answer, 0 with `out` unchanged otherwise.
int SSM_check_answer(const std::uint8_t* request, const std::uint8_t* received, int got,
                     SSM_data& out);

// Fills every field from the answer's data bytes D0..D11.
void SSM_decode(const std::uint8_t* data, SSM_data& out);

// The engaged gear estimated from vehicle and engine speed, 0 (none) to 6.
int SSM_gear_position(double vehicle, double rpm);

// Sends the init request and waits wait_ms for the answer, which is only
// shown in the packet dump. Used by SSM_open and when a lost line comes back.
void SSM_send_init(std::uint32_t wait_ms);
