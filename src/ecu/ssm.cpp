#include "ecu/ssm.hpp"

#include "core/clock.hpp"
#include "ecu/ssm_channels.hpp"

#include <algorithm>

namespace {

// The ECU answers the init request with its identification; one second is
// ample for the slowest of them.
constexpr std::uint32_t INIT_ANSWER_WAIT_MS = 1000;
// After a lost line is reopened, the init answer is awaited only as long as
// a pass lasts, to keep the log's pace; its content is never used.
constexpr std::uint32_t REOPEN_INIT_WAIT_MS = SSM_BLOCK_ANSWER_WAIT_MS;

// The request asks for one address that nothing decodes, after the battery
// voltage's: ECUs have always been sent this request byte for byte.
constexpr std::uint32_t UNUSED_ADDRESS = 0x000062;
constexpr Channel UNUSED_ADDRESS_AFTER = Channel::battery;

constexpr std::uint8_t BLOCK_REQUEST_HEADER[] = {0x80, 0x10, 0xF0, 0x26, 0xA8, 0x00};
constexpr std::uint8_t ANSWER_HEADER[] = {0x80, 0xF0, 0x10, 0x0D, 0xE8};
// What a block read receives: the request's echo, then the answer.
constexpr int EXCHANGE_SIZE = SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE;

constexpr int address_count()
{
    int count = 1;  // the unused one
    for (const SsmChannelRow& row : SSM_CHANNELS)
        count += row.address_count;
    return count;
}
static_assert(address_count() == SSM_ADDRESS_COUNT, "one answer byte per address of the table");

void put_address(std::uint8_t*& at, std::uint32_t address)
{
    *at++ = static_cast<std::uint8_t>(address >> 16);
    *at++ = static_cast<std::uint8_t>(address >> 8);
    *at++ = static_cast<std::uint8_t>(address);
}

}  // namespace

std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> SSM_block_request()
{
    std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> request{};
    std::uint8_t* at = request.data();
    for (std::uint8_t byte : BLOCK_REQUEST_HEADER)
        *at++ = byte;
    for (const SsmChannelRow& row : SSM_CHANNELS) {
        for (int i = 0; i < row.address_count; ++i)
            put_address(at, row.addresses[i]);
        if (row.channel == UNUSED_ADDRESS_AFTER)
            put_address(at, UNUSED_ADDRESS);
    }
    request[SSM_BLOCK_REQUEST_SIZE - 1] = SSM_checksum(request.data(), SSM_BLOCK_REQUEST_SIZE - 1);
    return request;
}

std::uint8_t SSM_checksum(const std::uint8_t* bytes, int count)
{
    unsigned sum = 0;
    for (int i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<std::uint8_t>(sum & 0xFF);
}

void SsmProtocol::send_init(std::uint32_t wait_ms, std::stop_token stop)
{
    std::uint8_t received[SSM_BUFFER_SIZE] = {};
    COM_write(&port_, SSM_INIT_REQUEST.data(), SSM_INIT_REQUEST_SIZE);
    if (CLOCK_sleep_ms(stop, wait_ms))
        return;
    COM_read(&port_, received, SSM_BUFFER_SIZE);
    debug_.dump(DEBUG_PACKETS, nullptr, received, SSM_BUFFER_SIZE, "%x ");
}

void SsmProtocol::wake(WakeAfter after, std::stop_token stop)
{
    if (after == WakeAfter::open) {
        debug_.print(DEBUG_EXCHANGES, "SSM_open()\n");
        send_init(INIT_ANSWER_WAIT_MS, stop);
    } else {
        send_init(REOPEN_INIT_WAIT_MS, stop);
    }
}

bool SsmProtocol::read(EcuReading& reading, AnswerWait wait, std::stop_token stop)
{
    debug_.print(DEBUG_EXCHANGES, "SSM_block_read()\n");
    std::uint8_t received[SSM_BUFFER_SIZE] = {};
    const auto request = SSM_block_request();
    debug_.dump(DEBUG_PACKETS, "Write Packet\n", request.data(), SSM_BLOCK_REQUEST_SIZE, "%02x ");
    COM_write(&port_, request.data(), SSM_BLOCK_REQUEST_SIZE);
    const std::uint32_t sent_ms = CLOCK_tick_ms();
    const bool early = wait == AnswerWait::early;
    if (early) {
        // A time-out or a failed device goes on to the read as after the
        // fixed wait, which then finds what there is.
        if (COM_wait_for_input(&port_, EXCHANGE_SIZE, SSM_FAST_ANSWER_LIMIT_MS, stop) == InputWait::stopped)
            return false;
    } else if (CLOCK_sleep_ms(stop, SSM_BLOCK_ANSWER_WAIT_MS)) {
        return false;
    }
    int got = COM_read(&port_, received, EXCHANGE_SIZE);
    debug_.dump(DEBUG_PACKETS, "Read Packet\n", received, EXCHANGE_SIZE, "%02x ");
    if (SSM_check_answer(request.data(), received, got, reading.sample) == 1) {
        reading.taken = CLOCK_reading();
        return true;
    }
    // A wait that ended early on a wrong answer (bytes ahead of the echo, a
    // spoilt echo) may leave the ECU still sending: what the fixed wait
    // would have let in comes in before the caller's discard, or the next
    // read would find it ahead of its echo.
    if (early)
        CLOCK_sleep_ms(stop, SSM_FAST_ANSWER_LIMIT_MS - std::min(CLOCK_tick_ms() - sent_ms, SSM_FAST_ANSWER_LIMIT_MS));
    return false;
}

int SSM_check_answer(const std::uint8_t* request, const std::uint8_t* received, int got, EcuSample& out)
{
    // The line returns every byte we sent before the ECU's answer.
    for (int i = 0; i < SSM_BLOCK_REQUEST_SIZE; ++i)
        if (received[i] != request[i])
            return 0;
    for (int i = 0; i < static_cast<int>(sizeof ANSWER_HEADER); ++i)
        if (received[SSM_BLOCK_REQUEST_SIZE + i] != ANSWER_HEADER[i])
            return 0;
    // Bytes that never came read as zero and would pass for values: an answer
    // broken off before its checksum byte is no answer.
    if (got < EXCHANGE_SIZE)
        return 0;
    // Noise on the line can change a value byte and leave the echo and the
    // header whole: the ECU sums the answer's bytes as the request's are
    // summed, and an answer whose sum differs carries made-up values.
    const std::uint8_t* answer = received + SSM_BLOCK_REQUEST_SIZE;
    if (answer[SSM_BLOCK_ANSWER_SIZE - 1] != SSM_checksum(answer, SSM_BLOCK_ANSWER_SIZE - 1))
        return 0;
    SSM_decode(received + SSM_BLOCK_REQUEST_SIZE + sizeof ANSWER_HEADER, out);
    return 1;
}

void SSM_decode(const std::uint8_t* data, EcuSample& out)
{
    EcuSample decoded{};
    const std::uint8_t* at = data;
    for (const SsmChannelRow& row : SSM_CHANNELS) {
        decoded[row.channel] = row.decode(at, decoded);
        at += row.address_count;
        if (row.channel == UNUSED_ADDRESS_AFTER)
            ++at;
    }
    out = decoded;
}
