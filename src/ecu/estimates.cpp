#include "ecu/estimates.hpp"

namespace {

// 761 g of fuel to the litre.
constexpr double FUEL_GRAMS_PER_LITRE = 761.0;

}  // namespace

std::uint8_t ECU_gear_estimate(const CarSettings& car, double vehicle_kmh, double rpm)
{
    const auto& ratio_of = car.gear_ratios;
    const double first = ratio_of[0], second = ratio_of[1], third = ratio_of[2];
    const double fourth = ratio_of[3], fifth = ratio_of[4], sixth = ratio_of[5];

    // A shift point halfway between adjacent ratios.
    const double t12 = first - (first - second) / 2;
    const double t23 = second - (second - third) / 2;
    const double t34 = third - (third - fourth) / 2;
    const double t45 = fourth - (fourth - fifth) / 2;
    const double t56 = fifth - (fifth - sixth) / 2;

    // Rim diameter plus twice the sidewall, times pi.
    const double circumference_mm =
        (car.tire_inch * 25.4 + car.tire_width_mm * car.tire_flat_percent / 50) * 3.1415926;

    // Overall ratio from engine to wheel; none near idle or standing still.
    double ratio = 0;
    if (rpm > 1000 && vehicle_kmh > 0)
        ratio = (rpm / (car.final_ratio * vehicle_kmh)) * circumference_mm * 60 / 1000000;

    // Each test overrides the one before; a ratio on a shift point belongs to
    // the lower gear number. A ratio that is no number matches nothing.
    std::uint8_t gear = 0;
    if (ratio >= t12) gear = 1;
    if (t12 > ratio) gear = 2;
    if (t23 > ratio) gear = 3;
    if (t34 > ratio) gear = 4;
    if (t45 > ratio) gear = 5;
    if (t56 > ratio) gear = 6;
    if (ratio == 0) gear = 0;
    return gear;
}

// Vehicle speed in km per second over fuel flow in litres per second; no
// case is made of zeros (no air flow gives infinity, standing still 0).
double ECU_fuel_economy(double vehicle_kmh, double maf_g_per_s, double afr)
{
    return (vehicle_kmh / 3600) / ((maf_g_per_s / afr) / FUEL_GRAMS_PER_LITRE);
}
