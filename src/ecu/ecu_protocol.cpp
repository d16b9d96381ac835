/*
 * Runs the serial port on behalf of every protocol driver, while waking the ECU and reading from
 * it are left to the derived class.
 */
#include "ecu/ecu_protocol.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

EcuProtocol::EcuProtocol(std::int32_t port_number, Diagnostics debug) : debug_(debug)
{
    port_.port_number = port_number;
}

bool EcuProtocol::open()
{
    if (!COM_open(&port_)) {
        // perror's form, with the device it was about.
        const int error = errno;
        std::fprintf(stderr, "Can't open device\n: %s (%s)\n", std::strerror(error), port_.device_name.c_str());
        return false;
    }
    wake(WakeAfter::open);
    return true;
}

bool EcuProtocol::reopen_port()
{
    // The port is released before it is opened again; the caller must then call wake() itself.
    COM_release(&port_);
    return COM_open(&port_) != 0;
}

void EcuProtocol::discard() { COM_purge(&port_); }

void EcuProtocol::close() { COM_close(&port_); }
