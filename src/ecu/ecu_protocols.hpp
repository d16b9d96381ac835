// The ECU protocols, listed by the name a configuration chooses them by.
// A new protocol is its driver's files and one row in ecu_protocols.cpp.
#pragma once

#include "ecu/ecu_protocol.hpp"

#include <memory>
#include <span>
#include <string_view>

struct EcuProtocolRow {
    const char* name;  // as the driver's name() says it
    std::unique_ptr<EcuProtocol> (*make)(std::int32_t port_number, Diagnostics debug);
};

// Every protocol, the first one the default.
std::span<const EcuProtocolRow> ECU_protocols();

// The driver of the protocol of that name on the line of ECU_PORT; none
// for a name the table does not hold.
std::unique_ptr<EcuProtocol> ECU_make_protocol(std::string_view name, std::int32_t port_number, Diagnostics debug);
