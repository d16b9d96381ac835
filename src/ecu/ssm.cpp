#include "ecu/ssm.hpp"

#include "core/config.hpp"
#include "core/platform.hpp"
#include "ecu/serial_port.hpp"

#include <cstdio>
#include <new>

std::unique_ptr<SSM_data> ssm_device;

namespace {

// The ECU answers the init request with its identification; one second is
// ample for the slowest of them.
constexpr std::uint32_t INIT_ANSWER_WAIT_MS = 1000;

// ECU addresses of the channels, in request order; answer byte Dk is the
// content of address k.
constexpr std::uint8_t CHANNEL_ADDRESSES[SSM_CHANNEL_COUNT][3] = {
    {0x00, 0x00, 0x0E},  // D0  engine speed, high byte
    {0x00, 0x00, 0x0F},  // D1  engine speed, low byte
    {0x00, 0x00, 0x15},  // D2  throttle
    {0x00, 0x00, 0x10},  // D3  vehicle speed
    {0x00, 0x00, 0x24},  // D4  boost
    {0x00, 0x00, 0x08},  // D5  coolant temperature
    {0x00, 0x00, 0x12},  // D6  intake air temperature
    {0x00, 0x00, 0x1C},  // D7  battery voltage
    {0x00, 0x00, 0x62},  // D8  read but unused
    {0x00, 0x00, 0x13},  // D9  air flow, high byte
    {0x00, 0x00, 0x14},  // D10 air flow, low byte
    {0x00, 0x00, 0x46},  // D11 air/fuel ratio
};

constexpr std::uint8_t ANSWER_HEADER[] = {0x80, 0xF0, 0x10, 0x0D, 0xE8};

// 761 g of fuel to the litre.
constexpr double FUEL_GRAMS_PER_LITRE = 761.0;

int debug_level()
{
    return CFG_integer("DEBUG");
}

void dump(const char* title, const std::uint8_t* bytes, int count, const char* format)
{
    if (title != nullptr)
        std::fputs(title, stderr);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, format, bytes[i]);
    std::fputs("\n", stderr);
}

}  // namespace

std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> SSM_block_request()
{
    std::array<std::uint8_t, SSM_BLOCK_REQUEST_SIZE> request{0x80, 0x10, 0xF0, 0x26, 0xA8, 0x00};
    int at = 6;
    for (const auto& address : CHANNEL_ADDRESSES)
        for (std::uint8_t byte : address)
            request[at++] = byte;
    unsigned sum = 0;
    for (int i = 0; i < SSM_BLOCK_REQUEST_SIZE - 1; ++i)
        sum += request[i];
    request[SSM_BLOCK_REQUEST_SIZE - 1] = static_cast<std::uint8_t>(sum & 0xFF);
    return request;
}

void SSM_send_init(std::uint32_t wait_ms)
{
    std::uint8_t received[SSM_BUFFER_SIZE] = {};
    COM_write(&COM_port, SSM_INIT_REQUEST.data(), SSM_INIT_REQUEST_SIZE);
    sleep_ms(wait_ms);
    COM_read(&COM_port, received, SSM_BUFFER_SIZE);
    if (debug_level() > 2)
        dump(nullptr, received, SSM_BUFFER_SIZE, "%x ");
}

std::unique_ptr<SSM_data> SSM_open()
{
    std::unique_ptr<SSM_data> device;
    try {
        device = std::make_unique<SSM_data>();
    } catch (const std::bad_alloc&) {
        std::perror("Can't allowcate of memory\n");
        return nullptr;
    }
    if (!COM_open(&COM_port)) {
        std::perror("Can't open device\n");
        return nullptr;
    }
    if (debug_level() > 1)
        std::fputs("SSM_open()\n", stderr);
    SSM_send_init(INIT_ANSWER_WAIT_MS);
    return device;
}

int SSM_block_read(SSM_data* device)
{
    if (debug_level() > 1)
        std::fputs("SSM_block_read()\n", stderr);
    std::uint8_t received[SSM_BUFFER_SIZE] = {};
    if (device == nullptr) {
        std::perror("Can't write SSM command\n");
        return 0;
    }
    const auto request = SSM_block_request();
    if (debug_level() > 2)
        dump("Write Packet\n", request.data(), SSM_BLOCK_REQUEST_SIZE, "%02x ");
    COM_write(&COM_port, request.data(), SSM_BLOCK_REQUEST_SIZE);
    sleep_ms(SSM_BLOCK_ANSWER_WAIT_MS);
    int got = COM_read(&COM_port, received, SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE);
    if (debug_level() > 2)
        dump("Read Packet\n", received, SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE, "%02x ");

    return SSM_check_answer(request.data(), received, got, *device);
}

int SSM_check_answer(const std::uint8_t* request, const std::uint8_t* received, int got,
                     SSM_data& out)
{
    // The line returns every byte we sent before the ECU's answer.
    for (int i = 0; i < SSM_BLOCK_REQUEST_SIZE; ++i)
        if (received[i] != request[i])
            return 0;
    for (int i = 0; i < static_cast<int>(sizeof ANSWER_HEADER); ++i)
        if (received[SSM_BLOCK_REQUEST_SIZE + i] != ANSWER_HEADER[i])
            return 0;
    // Bytes that never came read as zero and would pass for values: an answer
    // broken off after its header is no answer. Only the final checksum byte
    // may be missing, since it is not verified anyway.
    if (got < SSM_BLOCK_REQUEST_SIZE + SSM_BLOCK_ANSWER_SIZE - 1)
        return 0;
    // The answer's checksum is not verified: the echo and header checks are
    // what tell a line out of step.
    SSM_decode(received + SSM_BLOCK_REQUEST_SIZE + sizeof ANSWER_HEADER, out);
    return 1;
}

int SSM_close(std::unique_ptr<SSM_data> device)
{
    COM_close(&COM_port);
    device.reset();
    return 1;
}

void SSM_decode(const std::uint8_t* data, SSM_data& out)
{
    SSM_data decoded{};
    decoded.rpm = static_cast<double>(data[0] * 256 + data[1]) / 4;
    decoded.throttle = static_cast<double>(data[2] * 100) / 255;
    decoded.vehicle = data[3];
    decoded.gear = static_cast<std::uint8_t>(SSM_gear_position(decoded.vehicle, decoded.rpm));
    decoded.boost = (static_cast<double>(data[4]) - 128) * 37 / 3570;
    decoded.coolant = static_cast<double>(data[5]) - 40;
    decoded.intakeair = static_cast<double>(data[6]) - 40;
    decoded.battery = data[7] * 0.08;
    decoded.maf = static_cast<double>(data[9] * 256 + data[10]) / 100;
    decoded.afr = static_cast<double>(data[11]) / 128 * 14.7;
    // Vehicle speed in km per second over fuel flow in litres per second; no
    // case is made of zeros (no air flow gives infinity, standing still 0).
    decoded.fuel = (decoded.vehicle / 3600) / ((decoded.maf / decoded.afr) / FUEL_GRAMS_PER_LITRE);
    out = decoded;
}

int SSM_gear_position(double vehicle, double rpm)
{
    const double first = CFG_real("MISSION_FIRST");
    const double second = CFG_real("MISSION_SECOND");
    const double third = CFG_real("MISSION_THIRD");
    const double fourth = CFG_real("MISSION_FOURTH");
    const double fifth = CFG_real("MISSION_FIFTH");
    const double sixth = CFG_real("MISSION_SIXTH");
    const double tire_width_mm = CFG_real("MISSION_TIRE_WIDTH");
    const double tire_flat_percent = CFG_real("MISSION_TIRE_FLAT");
    const double tire_inch = CFG_real("MISSION_TIRE_INCH");

    // A shift point halfway between adjacent ratios.
    const double t12 = first - (first - second) / 2;
    const double t23 = second - (second - third) / 2;
    const double t34 = third - (third - fourth) / 2;
    const double t45 = fourth - (fourth - fifth) / 2;
    const double t56 = fifth - (fifth - sixth) / 2;

    // Rim diameter plus twice the sidewall, times pi.
    const double circumference_mm = (tire_inch * 25.4 + tire_width_mm * tire_flat_percent / 50) * 3.1415926;

    // Overall ratio from engine to wheel; none near idle or standing still.
    double ratio = 0;
    if (rpm > 1000 && vehicle > 0) {
        const double final_ratio = CFG_real("MISSION_FINAL_GEAR_RATIO");
        ratio = (rpm / (final_ratio * vehicle)) * circumference_mm * 60 / 1000000;
    }

    // Each test overrides the one before; a ratio on a shift point belongs to
    // the lower gear number. A ratio that is no number matches nothing.
    int gear = 0;
    if (ratio >= t12) gear = 1;
    if (t12 > ratio) gear = 2;
    if (t23 > ratio) gear = 3;
    if (t34 > ratio) gear = 4;
    if (t45 > ratio) gear = 5;
    if (t56 > ratio) gear = 6;
    if (ratio == 0) gear = 0;
    return gear;
}
