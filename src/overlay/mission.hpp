// The gear indicator: "N" for no gear, otherwise the gear number, as one
// outlined group at MISSION_X, MISSION_Y. Its settings are looked up and its
// fonts built on every call.
#pragma once

#include "overlay/meter.hpp"

#include <cstddef>
#include <cstdint>

const char* MISSION_text(char* out, std::size_t out_size, std::uint8_t gear);

void MISSION_draw(cv::Mat& picture, std::uint8_t gear, const METER_colors& colors);
