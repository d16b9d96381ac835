// The serial port on a pseudo-terminal, with the test at the other end: the
// port's device (KANTREL_SERIAL_DEVICE) is the terminal's far end.
#pragma once

#include "ecu/serial_port.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string_view>
#include <unistd.h>

// A pseudo-terminal the port opens as its device; closed when it goes.
struct PseudoTerminal {
    PseudoTerminal()
    {
        char name[64];
        opened = openpty(&master, &slave, name, nullptr, nullptr) == 0;
        if (!opened)
            return;
        // The test's end never blocks: a missing byte fails the test, not hangs it.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        setenv("KANTREL_SERIAL_DEVICE", name, 1);
    }
    ~PseudoTerminal()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
        unsetenv("KANTREL_SERIAL_DEVICE");
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The device goes away as when a cable is pulled: reads and writes of
    // the port fail.
    void unplug()
    {
        close(master);
        master = -1;
        close(slave);
        slave = -1;
    }

    bool opened = false;
    int master = -1;  // the test's end
    int slave = -1;   // held, so the line stays up between the port's opens
};

// The port open on a pseudo-terminal, at the rate that baud_rate_ says
// (0: the port's own settings).
class PortOnPtyFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(terminal_.opened);
        port_.baud_rate = baud_rate_;
        ASSERT_EQ(COM_open(&port_), 1);
    }
    void TearDown() override { COM_release(&port_); }

    void other_end_sends(std::string_view bytes)
    {
        if (bytes.empty())
            return;
        ASSERT_EQ(write(terminal_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::uint32_t baud_rate_ = 0;
    PseudoTerminal terminal_;
    SerialPort port_;
};
