#include "core/channels.hpp"

namespace {

// 761 g of fuel to the litre.
constexpr double FUEL_GRAMS_PER_LITRE = 761.0;

}  // namespace

double CHANNEL_decode_rpm(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 256 + b[1]) / 4;
}

double CHANNEL_decode_throttle(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 100) / 255;
}

double CHANNEL_decode_vehicle(const std::uint8_t* b, const EcuSample&) { return b[0]; }

double CHANNEL_decode_boost(const std::uint8_t* b, const EcuSample&)
{
    return (static_cast<double>(b[0]) - 128) * 37 / 3570;
}

double CHANNEL_decode_temperature(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0]) - 40;
}

double CHANNEL_decode_battery(const std::uint8_t* b, const EcuSample&) { return b[0] * 0.08; }

double CHANNEL_decode_maf(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0] * 256 + b[1]) / 100;
}

double CHANNEL_decode_afr(const std::uint8_t* b, const EcuSample&)
{
    return static_cast<double>(b[0]) / 128 * 14.7;
}

// Vehicle speed in km per second over fuel flow in litres per second; no
// case is made of zeros (no air flow gives infinity, standing still 0).
double CHANNEL_decode_fuel(const std::uint8_t*, const EcuSample& d)
{
    return (d[Channel::vehicle] / 3600) / ((d[Channel::maf] / d[Channel::afr]) / FUEL_GRAMS_PER_LITRE);
}
