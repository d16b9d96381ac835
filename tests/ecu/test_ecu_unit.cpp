// The ECU link's data and logic without a device: the line settings and their
// translation, the device path, SSM's request and decoding, the gear
// estimate, the statistics of a sample.
#include "../core/config_fixture.hpp"
#include "core/statistics.hpp"
#include "ecu/estimates.hpp"
#include "ecu/serial_settings.hpp"
#include "ecu/ssm.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A DCB whose every field differs from what any setting writes, so a case
// shows which fields a setting left alone.
DCB sentinel_dcb()
{
    DCB dcb;
    dcb.BaudRate = 1;
    dcb.fParity = 7;
    dcb.Parity = 9;
    dcb.fOutxCtsFlow = 7;
    dcb.fOutX = 7;
    dcb.fInX = 7;
    dcb.fRtsControl = 7;
    dcb.XonLim = 7;
    dcb.XoffLim = 7;
    dcb.XonChar = 7;
    dcb.XoffChar = 7;
    dcb.ByteSize = 9;
    dcb.StopBits = 9;
    return dcb;
}

std::string describe(const DCB& d)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "BaudRate %u fParity %u Parity %u fOutxCtsFlow %u fOutX %u fInX %u fRtsControl %u "
                  "XonLim %u XoffLim %u XonChar %d XoffChar %d ByteSize %u StopBits %u fBinary %u "
                  "fDtrControl %u DCBlength %u",
                  d.BaudRate, d.fParity, d.Parity, d.fOutxCtsFlow, d.fOutX, d.fInX, d.fRtsControl, d.XonLim,
                  d.XoffLim, d.XonChar, d.XoffChar, d.ByteSize, d.StopBits, d.fBinary, d.fDtrControl,
                  d.DCBlength);
    return text;
}

// The fields every translation ends with.
DCB always(DCB dcb)
{
    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.DCBlength = sizeof(DCB);
    return dcb;
}

TEST(LineSettings, TranslateIntoLineParameters)
{
    const LineSettings initial{3, 1, 2, 0, 2};
    DCB expected_initial;  // all other fields zero
    expected_initial.BaudRate = 4800;
    expected_initial.ByteSize = 8;
    expected_initial.Parity = NOPARITY;
    expected_initial.StopBits = ONESTOPBIT;
    expected_initial.fRtsControl = RTS_CONTROL_DISABLE;

    auto with = [](DCB dcb, auto change) { change(dcb); return dcb; };
    const DCB s = sentinel_dcb();
    struct Case {
        const char* legend;
        LineSettings settings;
        DCB start;
        DCB expected;
    };
    const Case cases[] = {
        {"the port's own settings on a zero DCB: 4800 8N1, no flow control", initial, DCB{},
         always(expected_initial)},
        {"baud index 12 is the last of the table", {12, 5, 5, 5, 5}, s,
         always(with(s, [](DCB& d) { d.BaudRate = 921600; }))},
        {"baud index 0 is the first", {0, 5, 5, 5, 5}, s, always(with(s, [](DCB& d) { d.BaudRate = 600; }))},
        {"baud index 13 is out of the table: rate kept", {13, 5, 5, 5, 5}, s, always(s)},
        {"baud index -1 compares as a huge unsigned number: rate kept", {-1, 5, 5, 5, 5}, s, always(s)},
        {"even parity", {99, 5, 0, 5, 5}, s, always(with(s, [](DCB& d) { d.fParity = 1; d.Parity = EVENPARITY; }))},
        {"odd parity", {99, 5, 1, 5, 5}, s, always(with(s, [](DCB& d) { d.fParity = 1; d.Parity = ODDPARITY; }))},
        {"no parity", {99, 5, 2, 5, 5}, s, always(with(s, [](DCB& d) { d.fParity = 0; d.Parity = NOPARITY; }))},
        {"parity 3 changes nothing", {99, 5, 3, 5, 5}, s, always(s)},
        {"XON/XOFF", {99, 5, 5, 5, 0}, s, always(with(s, [](DCB& d) {
             d.fOutX = 1; d.fInX = 1; d.XonLim = 2048; d.XoffLim = 2048; d.XonChar = 0x11; d.XoffChar = 0x13;
             d.fOutxCtsFlow = 0; d.fRtsControl = RTS_CONTROL_DISABLE; }))},
        {"RTS/CTS handshake", {99, 5, 5, 5, 1}, s, always(with(s, [](DCB& d) {
             d.fOutX = 0; d.fInX = 0; d.XonLim = 0; d.XoffLim = 0; d.XonChar = 0; d.XoffChar = 0;
             d.fOutxCtsFlow = 1; d.fRtsControl = RTS_CONTROL_HANDSHAKE; }))},
        {"no flow control", {99, 5, 5, 5, 2}, s, always(with(s, [](DCB& d) {
             d.fOutX = 0; d.fInX = 0; d.XonLim = 0; d.XoffLim = 0; d.XonChar = 0; d.XoffChar = 0;
             d.fOutxCtsFlow = 0; d.fRtsControl = RTS_CONTROL_DISABLE; }))},
        {"flow control -1 changes nothing", {99, 5, 5, 5, -1}, s, always(s)},
        {"7 data bits", {99, 0, 5, 5, 5}, s, always(with(s, [](DCB& d) { d.ByteSize = 7; }))},
        {"8 data bits", {99, 1, 5, 5, 5}, s, always(with(s, [](DCB& d) { d.ByteSize = 8; }))},
        {"data bits 2 changes nothing", {99, 2, 5, 5, 5}, s, always(s)},
        {"one stop bit", {99, 5, 5, 0, 5}, s, always(with(s, [](DCB& d) { d.StopBits = ONESTOPBIT; }))},
        {"two stop bits", {99, 5, 5, 1, 5}, s, always(with(s, [](DCB& d) { d.StopBits = TWOSTOPBITS; }))},
        {"stop bits 2 (one and a half) cannot be chosen", {99, 5, 5, 2, 5}, s, always(s)},
    };
    for (const auto& c : cases) {
        DCB dcb = c.start;
        COM_build_dcb(c.settings, dcb);
        EXPECT_EQ(describe(dcb), describe(c.expected)) << c.legend;
    }
}

TEST(LineSettings, ReadTimeoutsReplaceOnlyTheReadValues)
{
    COMMTIMEOUTS timeouts{1000, 100, 5000, 100, 5000};
    COM_set_read_timeouts(timeouts);
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 10u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 500u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 5000u);
}

TEST(LineSettings, TermiosOfTheLineParameters)
{
    auto dcb_of = [](LineSettings settings) {
        DCB dcb;
        COM_build_dcb(settings, dcb);
        return dcb;
    };
    struct Case {
        const char* legend;
        DCB dcb;
        bool usable;
        speed_t speed;
        tcflag_t cflag_set, cflag_clear, iflag_set, iflag_clear;
    };
    const tcflag_t all_flow = IXON | IXOFF;
    const Case cases[] = {
        {"the ECU line: raw 4800 8N1, no flow control, receiver on, modem lines ignored",
         dcb_of({3, 1, 2, 0, 2}), true, B4800, CS8 | CREAD | CLOCAL, PARENB | CSTOPB | CRTSCTS | HUPCL, 0,
         all_flow | ICRNL | ISTRIP},
        {"7 data bits, even parity, two stop bits, XON/XOFF", dcb_of({4, 0, 0, 1, 0}), true, B9600,
         CS7 | PARENB | CSTOPB, PARODD | CRTSCTS, all_flow | INPCK, 0},
        {"odd parity, RTS/CTS", dcb_of({9, 1, 1, 0, 1}), true, B115200, CS8 | PARENB | PARODD | CRTSCTS, CSTOPB,
         INPCK, all_flow},
        {"14400 baud has no kernel constant: the line cannot be set up", dcb_of({5, 1, 2, 0, 2}), false, 0, 0, 0,
         0, 0},
    };
    for (const auto& c : cases) {
        termios line{};
        ASSERT_EQ(COM_termios_from_dcb(c.dcb, line), c.usable) << c.legend;
        if (!c.usable)
            continue;
        EXPECT_EQ(cfgetospeed(&line), c.speed) << c.legend;
        EXPECT_EQ(cfgetispeed(&line), c.speed) << c.legend;
        EXPECT_EQ(line.c_cflag & CSIZE, c.cflag_set & CSIZE) << c.legend;
        EXPECT_EQ(line.c_cflag & (c.cflag_set & ~CSIZE), c.cflag_set & ~CSIZE) << c.legend;
        EXPECT_EQ(line.c_cflag & c.cflag_clear, 0u) << c.legend;
        EXPECT_EQ(line.c_iflag & c.iflag_set, c.iflag_set) << c.legend;
        EXPECT_EQ(line.c_iflag & c.iflag_clear, 0u) << c.legend;
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.legend << ": not raw";
        EXPECT_EQ(line.c_oflag & OPOST, 0u) << c.legend << ": output processed";
        EXPECT_EQ(line.c_cc[VMIN], 0) << c.legend;
        EXPECT_EQ(line.c_cc[VTIME], 0) << c.legend;
    }
}

TEST(LineSettings, DevicePath)
{
    struct Case {
        const char* legend;
        int port_number;
        const char* override_path;
        const char* expected;
    };
    const Case cases[] = {
        {"COM1 is the first USB serial adapter", 1, nullptr, "/dev/ttyUSB0"},
        {"a two-digit port", 12, nullptr, "/dev/ttyUSB11"},
        {"the environment's device wins", 3, "/dev/serial/by-id/usb-FTDI_K-line-if00-port0",
         "/dev/serial/by-id/usb-FTDI_K-line-if00-port0"},
        {"an empty environment variable counts as unset", 2, "", "/dev/ttyUSB1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COM_device_path(c.port_number, c.override_path), c.expected) << c.legend;
}

// The demo car: tyre 205/55 R16, final drive 4.0, six gears.
class WithDemoCar : public ::testing::Test {
protected:
    void SetUp() override { load({}); }

    void load(std::map<std::string, std::string> changes)
    {
        std::map<std::string, std::string> keys = {
            {"MISSION_FIRST", "3.5"},      {"MISSION_SECOND", "2.0"},    {"MISSION_THIRD", "1.5"},
            {"MISSION_FOURTH", "1.0"},     {"MISSION_FIFTH", "0.8"},     {"MISSION_SIXTH", "0.7"},
            {"MISSION_TIRE_WIDTH", "205"}, {"MISSION_TIRE_FLAT", "55"},  {"MISSION_TIRE_INCH", "16"},
            {"MISSION_FINAL_GEAR_RATIO", "4.0"},
        };
        for (auto& [key, value] : changes)
            keys[key] = value;
        car = read_settings(ECU_key_table(), ECU_read_settings, keys).car;
    }

    CarSettings car;
};

TEST(SsmRequest, BlockReadRequestBytes)
{
    const std::uint8_t expected[] = {
        0x80, 0x10, 0xF0, 0x26, 0xA8, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x15,
        0x00, 0x00, 0x10, 0x00, 0x00, 0x24, 0x00, 0x00, 0x08, 0x00, 0x00, 0x12, 0x00, 0x00, 0x1C,
        0x00, 0x00, 0x62, 0x00, 0x00, 0x13, 0x00, 0x00, 0x14, 0x00, 0x00, 0x46, 0xB9};
    auto request = SSM_block_request();
    EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.end()),
              std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

using SsmDecode = WithDemoCar;

TEST_F(SsmDecode, DataBytesToEngineeringUnits)
{
    // Bytes D0..D11 of a neutral answer; each case changes some of them.
    const std::array<std::uint8_t, 12> neutral = {0x0F, 0xA0, 0, 0, 128, 40, 40, 0, 0, 0x01, 0xF4, 128};
    struct Case {
        const char* legend;
        std::vector<std::pair<int, std::uint8_t>> bytes;  // index, value
        Channel field;
        double expected;
        double tolerance;  // 0: exact
    };
    const Case cases[] = {
        {"engine speed 0x2EE0 in quarter steps", {{0, 0x2E}, {1, 0xE0}}, Channel::rpm, 3000.0, 0},
        {"engine speed at full scale keeps its quarter", {{0, 0xFF}, {1, 0xFF}}, Channel::rpm, 16383.75, 0},
        {"throttle 255 is 100 %", {{2, 255}}, Channel::throttle, 100.0, 0},
        {"throttle 200 divides as a floating number", {{2, 200}}, Channel::throttle, 20000.0 / 255, 0},
        {"vehicle speed in km/h as sent", {{3, 187}}, Channel::vehicle, 187.0, 0},
        {"boost 128 is none", {{4, 128}}, Channel::boost, 0.0, 0},
        {"boost 255", {{4, 255}}, Channel::boost, 1.31624, 1e-5},
        {"boost 0 is vacuum", {{4, 0}}, Channel::boost, -1.32661, 1e-5},
        {"coolant 0 is -40", {{5, 0}}, Channel::coolant, -40.0, 0},
        {"intake air 65 is 25", {{6, 65}}, Channel::intakeair, 25.0, 0},
        {"battery 175 is 14.0 V", {{7, 175}}, Channel::battery, 14.0, 1e-12},
        {"air flow 0x01F4 is 5.0 g/s", {{9, 0x01}, {10, 0xF4}}, Channel::maf, 5.0, 0},
        {"air/fuel 128 is 14.7", {{11, 128}}, Channel::afr, 14.7, 0},
        {"fuel economy at 60 km/h, 5 g/s, 14.7", {{3, 60}}, Channel::fuel, 37.289, 5e-4},
        {"no air flow while moving: infinite economy", {{3, 60}, {9, 0}, {10, 0}}, Channel::fuel, INF, 0},
        {"no air flow standing still: not a number", {{3, 0}, {9, 0}, {10, 0}}, Channel::fuel, NaN, 0},
        {"standing still with air flow: 0 km/L", {{3, 0}}, Channel::fuel, 0.0, 0},
    };
    for (const auto& c : cases) {
        auto data = neutral;
        for (auto [index, value] : c.bytes)
            data[static_cast<std::size_t>(index)] = value;
        EcuSample decoded{};
        SSM_decode(data.data(), decoded);
        double got = decoded[c.field];
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.legend << ": " << got;
        else if (c.tolerance == 0)
            EXPECT_EQ(got, c.expected) << c.legend;
        else
            EXPECT_NEAR(got, c.expected, c.tolerance) << c.legend;
    }
}

TEST_F(SsmDecode, GearIsEstimatedFromTheDecodedSpeeds)
{
    // 3000 rev/min at 60 km/h: overall ratio 1.4889, third gear. The
    // decoding leaves the gear to the estimate, which the link makes for
    // every protocol.
    const std::array<std::uint8_t, 12> data = {0x2E, 0xE0, 0, 60, 128, 40, 40, 0, 0, 0x01, 0xF4, 128};
    EcuSample decoded{};
    decoded.gear = 5;
    SSM_decode(data.data(), decoded);
    EXPECT_EQ(decoded.gear, 0);
    EXPECT_EQ(ECU_gear_estimate(car, decoded[Channel::vehicle], decoded[Channel::rpm]), 3);
}

using GearEstimate = WithDemoCar;

TEST_F(GearEstimate, ShiftPointsHalfwayBetweenRatios)
{
    // The engine speed that gives overall ratio r at 100 km/h with this car.
    const double circumference_mm = (16 * 25.4 + 205.0 * 55 / 50) * 3.1415926;
    auto rpm_for_ratio = [&](double r) { return r * 4.0 * 100 * 1000000 / (circumference_mm * 60); };
    struct Case {
        const char* legend;
        double vehicle, rpm;
        int gear;
    };
    const Case cases[] = {
        {"60 km/h at 3000 rev/min", 60, 3000, 3},
        {"ratio above the 1/2 shift point", 100, rpm_for_ratio(3.0), 1},
        {"ratio exactly on the 1/2 shift point (2.75) belongs to first", 100, rpm_for_ratio(2.75), 1},
        {"ratio just below 2.75", 100, rpm_for_ratio(2.7499), 2},
        {"ratio between 1.25 and 1.75", 100, rpm_for_ratio(1.5), 3},
        {"ratio between 0.9 and 1.25", 100, rpm_for_ratio(1.0), 4},
        {"ratio between 0.75 and 0.9", 100, rpm_for_ratio(0.8), 5},
        {"ratio below 0.75", 100, rpm_for_ratio(0.7), 6},
        {"engine speed exactly 1000: no gear", 10, 1000, 0},
        {"engine speed just above 1000 at a crawl is first", 10, 1000.25, 1},
        {"standing still: no gear", 0, 5000, 0},
        {"idle while coasting: no gear", 80, 800, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ECU_gear_estimate(car, c.vehicle, c.rpm), c.gear) << c.legend;
}

TEST_F(GearEstimate, TheCarsSettingsDecide)
{
    EXPECT_EQ(ECU_gear_estimate(car, 60, 3000), 3);
    load({{"MISSION_FINAL_GEAR_RATIO", "2.0"}});  // ratio 2.98: first
    EXPECT_EQ(ECU_gear_estimate(car, 60, 3000), 1);
}

TEST_F(GearEstimate, NoRatioAtAllGivesNoGear)
{
    // Final ratio 0 and no tyre: the overall ratio is not a number.
    load({{"MISSION_FINAL_GEAR_RATIO", "0"}, {"MISSION_TIRE_WIDTH", "0"}, {"MISSION_TIRE_INCH", "0"}});
    EXPECT_EQ(ECU_gear_estimate(car, 60, 3000), 0);
}

TEST(SsmStatistics, SamplesMoveTheMarksStrictly)
{
    Statistics statistics;
    statistics.reset();
    EcuSample sample{};
    sample[Channel::rpm] = 850;
    sample[Channel::fuel] = NaN;
    sample.gear = 2;
    statistics.store(sample);
    sample[Channel::rpm] = 900;
    sample[Channel::fuel] = INF;
    sample.gear = 3;
    statistics.store(sample);
    sample[Channel::fuel] = NaN;
    statistics.store(sample);

    StatRecord stat = statistics.copy_all();
    EXPECT_EQ(stat[Channel::rpm].min, 850);
    EXPECT_EQ(stat[Channel::rpm].value, 900);
    EXPECT_EQ(stat[Channel::rpm].max, 900);
    EXPECT_EQ(stat.gear, 3) << "the gear is copied as it is";
    EXPECT_TRUE(std::isnan(stat[Channel::fuel].value));
    EXPECT_EQ(stat[Channel::fuel].max, INF) << "infinity is a maximum, not a number is no mark";
}

}  // namespace
