#include "ecu/serial_settings.hpp"

namespace {

// XON/XOFF limits and characters of software flow control.
constexpr std::uint16_t XON_XOFF_LIMIT = 2048;
constexpr char XON = 0x11;
constexpr char XOFF = 0x13;

struct BaudConstant {
    std::uint32_t baud;
    speed_t constant;
};

// Every rate Linux has a constant for: the settings' table, and what a
// protocol may ask for beyond it (adapters run at 500000 baud and more).
constexpr BaudConstant TERMIOS_BAUDS[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

void COM_build_dcb(const LineSettings& settings, DCB& dcb)
{
    // Compared unsigned, so a negative index is out of range too.
    auto baud_index = static_cast<std::uint32_t>(settings.baud_index);
    if (baud_index < std::size(COM_BAUD_RATES))
        dcb.BaudRate = COM_BAUD_RATES[baud_index];

    switch (settings.parity) {
    case 0: dcb.fParity = 1; dcb.Parity = EVENPARITY; break;
    case 1: dcb.fParity = 1; dcb.Parity = ODDPARITY; break;
    case 2: dcb.fParity = 0; dcb.Parity = NOPARITY; break;
    default: break;
    }

    switch (settings.flow_control) {
    case 0:
        dcb.fOutX = 1;
        dcb.fInX = 1;
        dcb.XonLim = XON_XOFF_LIMIT;
        dcb.XoffLim = XON_XOFF_LIMIT;
        dcb.XonChar = XON;
        dcb.XoffChar = XOFF;
        dcb.fOutxCtsFlow = 0;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        break;
    case 1:
    case 2:
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.XonLim = 0;
        dcb.XoffLim = 0;
        dcb.XonChar = 0;
        dcb.XoffChar = 0;
        dcb.fOutxCtsFlow = settings.flow_control == 1 ? 1 : 0;
        dcb.fRtsControl = settings.flow_control == 1 ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
        break;
    default: break;
    }

    switch (settings.data_bits) {
    case 0: dcb.ByteSize = 7; break;
    case 1: dcb.ByteSize = 8; break;
    default: break;
    }

    switch (settings.stop_bits) {
    case 0: dcb.StopBits = ONESTOPBIT; break;
    case 1: dcb.StopBits = TWOSTOPBITS; break;
    default: break;
    }

    dcb.fBinary = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.DCBlength = sizeof(DCB);
}

void COM_set_read_timeouts(COMMTIMEOUTS& timeouts)
{
    timeouts.ReadTotalTimeoutConstant = 500;
    timeouts.ReadTotalTimeoutMultiplier = 10;
    timeouts.ReadIntervalTimeout = 10;
}

bool COM_termios_from_dcb(const DCB& dcb, termios& line)
{
    const BaudConstant* found = nullptr;
    for (const auto& entry : TERMIOS_BAUDS)
        if (entry.baud == dcb.BaudRate)
            found = &entry;
    if (found == nullptr)
        return false;

    line = termios{};
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    line.c_cflag |= dcb.ByteSize == 7 ? CS7 : CS8;
    if (dcb.fParity && dcb.Parity != NOPARITY) {
        line.c_cflag |= PARENB;
        if (dcb.Parity == ODDPARITY)
            line.c_cflag |= PARODD;
        line.c_iflag |= INPCK;
    }
    if (dcb.StopBits == TWOSTOPBITS)
        line.c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        line.c_cflag |= CRTSCTS;
    line.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb.fOutX)
        line.c_iflag |= IXON;
    if (dcb.fInX)
        line.c_iflag |= IXOFF;
    line.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    line.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    // Reads never block in the kernel: the port waits with poll() itself.
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    cfsetispeed(&line, found->constant);
    cfsetospeed(&line, found->constant);
    return true;
}

std::string COM_device_path(std::int32_t port_number, const char* override_path)
{
    if (override_path != nullptr && override_path[0] != '\0')
        return override_path;
    return "/dev/ttyUSB" + std::to_string(static_cast<std::int64_t>(port_number) - 1);
}
