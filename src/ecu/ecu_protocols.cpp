/*
 * Maps a protocol name to a function that constructs its driver, so the link can choose one at run
 * time without naming its class.
 */
#include "ecu/ecu_protocols.hpp"

#include "ecu/ssm.hpp"

namespace {

template <typename Driver>
std::unique_ptr<EcuProtocol> make(std::int32_t port_number, Diagnostics debug)
{
    return std::make_unique<Driver>(port_number, debug);
}

const EcuProtocolRow PROTOCOLS[] = {
    {"ssm", make<SsmProtocol>},
};

}  // namespace

std::span<const EcuProtocolRow> ECU_protocols() { return PROTOCOLS; }

std::unique_ptr<EcuProtocol> ECU_make_protocol(std::string_view name, std::int32_t port_number, Diagnostics debug)
{
    // The match is exact, case included; an unknown name gives null, which EcuLink::open()
    // reports.
    for (const EcuProtocolRow& row : PROTOCOLS)
        if (name == row.name)
            return row.make(port_number, debug);
    return nullptr;
}
