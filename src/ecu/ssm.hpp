// The SSM request/response protocol: the driver that wakes the ECU with the
// init request and reads every channel with one block read a pass, and the
// bytes of both. The channels' addresses and decoding come from SSM's
// channel table (ssm_channels.hpp).
#pragma once

#include "core/channels.hpp"
#include "ecu/ecu_protocol.hpp"

#include <array>
#include <cstdint>
#include <stop_token>

constexpr int SSM_BUFFER_SIZE = 128;
constexpr int SSM_INIT_REQUEST_SIZE = 6;
// Answer data bytes D0..D11: one per address of the request.
constexpr int SSM_ADDRESS_COUNT = 12;
constexpr int SSM_BLOCK_REQUEST_SIZE = 7 + 3 * SSM_ADDRESS_COUNT;
constexpr int SSM_BLOCK_ANSWER_SIZE = 6 + SSM_ADDRESS_COUNT;

// The echo of the 43 request bytes and the 18-byte answer take about 130 ms
// at 4800 baud; 200 ms leaves room for the ECU's own reply delay. This wait
// sets the pace of the polling thread.
constexpr std::uint32_t SSM_BLOCK_ANSWER_WAIT_MS = 200;
// With ECU_FAST (AnswerWait::early) the wait ends when the echo and the
// answer are in, and gives up after as long as the fixed wait: an ECU that
// answered in time before still does, and a read that failed fails at the
// same moment as before.
constexpr std::uint32_t SSM_FAST_ANSWER_LIMIT_MS = SSM_BLOCK_ANSWER_WAIT_MS;

inline constexpr std::array<std::uint8_t, SSM_INIT_REQUEST_SIZE> SSM_INIT_REQUEST = {
    0x80, 0x10, 0xF0, 0x01, 0xBF, 0x40};

// The block read request, its checksum computed.
std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> SSM_block_request();

// The checksum of a packet: the sum of its bytes, low 8 bits. Requests and
// answers end with it.
std::uint8_t SSM_checksum(const std::uint8_t* bytes, int count);

// Checks what came back for a block read (got bytes of the request's echo
// and the answer, the rest of `received` zero) and decodes it into `out`:
// 1 when it is a valid answer, 0 with `out` unchanged otherwise.
int SSM_check_answer(const std::uint8_t* request, const std::uint8_t* received, int got, EcuSample& out);

// Fills every channel from the answer's data bytes D0..D11; the gear is 0.
void SSM_decode(const std::uint8_t* data, EcuSample& out);

class SsmProtocol final : public EcuProtocol {
public:
    using EcuProtocol::EcuProtocol;

    const char* name() const override { return "ssm"; }
    std::uint32_t pace_ms() const override { return SSM_BLOCK_ANSWER_WAIT_MS; }

    // Sends the init request and waits for the answer, which is only shown
    // in the packet dump.
    void wake(WakeAfter after, std::stop_token stop = {}) override;

    // One block read of every channel.
    bool read(EcuReading& reading, AnswerWait wait, std::stop_token stop = {}) override;

private:
    void send_init(std::uint32_t wait_ms, std::stop_token stop);
};
