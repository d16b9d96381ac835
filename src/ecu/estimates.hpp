// Values estimated from channels any protocol reads: the engaged gear and
// the fuel economy. One formula each, whichever protocol gave the speeds.
#pragma once

#include "ecu/ecu_settings.hpp"

#include <cstdint>

// The engaged gear estimated from vehicle and engine speed, 0 (none) to 6.
std::uint8_t ECU_gear_estimate(const CarSettings& car, double vehicle_kmh, double rpm);

// Kilometres per litre from the vehicle speed, the mass air flow and the
// air/fuel ratio.
double ECU_fuel_economy(double vehicle_kmh, double maf_g_per_s, double afr);
