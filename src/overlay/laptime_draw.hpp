// The lap timer's two lines on the picture: "T" the total since the start,
// "L" the last completed lap.
#pragma once

#include "overlay/meter.hpp"

#include <cstddef>
#include <cstdint>

// prefix " : hh:mm:ss.mmm"; the hours go on past 24 (and past 99).
const char* LAPTIME_text(char* out, std::size_t out_size, char prefix, std::uint32_t time_ms);

// A line's style from its LAPTIME_ font and position keys.
TextStyle LAPTIME_style(const TextSetting& setting);

void LAPTIME_draw(cv::Mat& picture, std::uint32_t total_ms, std::uint32_t last_lap_ms,
                  const TextStyle& total_style, const TextStyle& lap_style, const MeterColors& colors,
                  OverlayPen& pen = OVERLAY_library_pen());
