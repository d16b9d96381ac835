#include "ecu/ssm_channels.hpp"

#include "ecu/estimates.hpp"

double SSM_decode_rpm(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 256 + b[1]) / 4;
}

double SSM_decode_throttle(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 100) / 255;
}

double SSM_decode_vehicle(const std::uint8_t* b, const EcuSample&) { return b[0]; }

double SSM_decode_boost(const std::uint8_t* b, const EcuSample&)
{
    return (static_cast<double>(b[0]) - 128) * 37 / 3570;
}

double SSM_decode_temperature(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0]) - 40;
}

double SSM_decode_battery(const std::uint8_t* b, const EcuSample&) { return b[0] * 0.08; }

double SSM_decode_maf(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 256 + b[1]) / 100;
}

double SSM_decode_afr(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0]) / 128 * 14.7;
}

double SSM_decode_fuel(const std::uint8_t*, const EcuSample& d)
{
    return ECU_fuel_economy(d[Channel::vehicle], d[Channel::maf], d[Channel::afr]);
}
