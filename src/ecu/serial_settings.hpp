// The serial line's settings as plain data: the port's settings fields, the
// line parameters and time-outs built from them, their translation into
// termios, and the device path. Nothing here touches a device.
#pragma once

#include <cstdint>
#include <string>
#include <termios.h>

// Line parameters, field for field as the settings translation fills them.
// Fields that nothing sets keep their zero.
struct DCB {
    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    unsigned fBinary = 0;
    unsigned fParity = 0;
    unsigned fOutxCtsFlow = 0;
    unsigned fOutxDsrFlow = 0;
    unsigned fDtrControl = 0;
    unsigned fDsrSensitivity = 0;
    unsigned fTXContinueOnXoff = 0;
    unsigned fOutX = 0;
    unsigned fInX = 0;
    unsigned fErrorChar = 0;
    unsigned fNull = 0;
    unsigned fRtsControl = 0;
    unsigned fAbortOnError = 0;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 0;
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
};

constexpr std::uint8_t NOPARITY = 0;
constexpr std::uint8_t ODDPARITY = 1;
constexpr std::uint8_t EVENPARITY = 2;
constexpr std::uint8_t ONESTOPBIT = 0;
constexpr std::uint8_t TWOSTOPBITS = 2;
constexpr unsigned DTR_CONTROL_DISABLE = 0;
constexpr unsigned DTR_CONTROL_ENABLE = 1;
constexpr unsigned RTS_CONTROL_DISABLE = 0;
constexpr unsigned RTS_CONTROL_ENABLE = 1;
constexpr unsigned RTS_CONTROL_HANDSHAKE = 2;

// Time-outs of the line, in milliseconds.
struct COMMTIMEOUTS {
    std::uint32_t ReadIntervalTimeout;
    std::uint32_t ReadTotalTimeoutMultiplier;
    std::uint32_t ReadTotalTimeoutConstant;
    std::uint32_t WriteTotalTimeoutMultiplier;
    std::uint32_t WriteTotalTimeoutConstant;
};

// The settings fields of the port record (see serial_port.hpp).
struct LineSettings {
    std::int32_t baud_index;    // index into COM_BAUD_RATES
    std::int32_t data_bits;     // 0 = 7, 1 = 8
    std::int32_t parity;        // 0 = even, 1 = odd, 2 = none
    std::int32_t stop_bits;     // 0 = one, 1 = two
    std::int32_t flow_control;  // 0 = XON/XOFF, 1 = RTS/CTS, 2 = none
};

inline constexpr std::uint32_t COM_BAUD_RATES[] = {
    600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
};

// Applies the settings to dcb in the fixed order: baud, parity, flow control,
// data bits, stop bits, then the fields that are always set. A setting out of
// its range leaves its fields as they were.
void COM_build_dcb(const LineSettings& settings, DCB& dcb);

// The read time-outs every open port uses: a read of n bytes ends when n
// bytes arrived, when more than 10 ms pass between two bytes, or after
// 500 + 10 n ms. Writes keep what the record holds.
void COM_set_read_timeouts(COMMTIMEOUTS& timeouts);

// Raw termios for the line parameters. False when the line cannot be run that
// way here (a baud rate the kernel has no constant for, such as 14400).
bool COM_termios_from_dcb(const DCB& dcb, termios& line);

// The device of port n: the environment's KANTREL_SERIAL_DEVICE when it is
// set and not empty (a stable /dev/serial/by-id/ name, or a pseudo-terminal),
// otherwise /dev/ttyUSB<n-1> (COM1 is the first USB serial adapter). Null
// override means "not set".
std::string COM_device_path(std::int32_t port_number, const char* override_path);
