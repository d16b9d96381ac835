// The numeric readout: one outlined line, the value with two decimals, a
// blank and the label.
#pragma once

#include "overlay/meter.hpp"

#include <cstddef>

// "%7.02f %s" of the meter's value and label; returns `out`.
const char* READOUT_text(char* out, std::size_t out_size, double value, const char* label);

void METER_text(cv::Mat& picture, const MeterInfo& meter, const MeterColors& colors,
                OverlayPen& pen = OVERLAY_library_pen());
