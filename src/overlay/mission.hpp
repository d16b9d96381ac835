// The gear indicator: "N" for no gear, otherwise the gear number, as one
// outlined group at MISSION_X, MISSION_Y.
#pragma once

#include "overlay/meter.hpp"
#include "overlay/widget.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

const char* MISSION_text(char* out, std::size_t out_size, std::uint8_t gear);

// The indicator's style from MISSION_FONT, MISSION_X and MISSION_Y.
TextStyle MISSION_style(const TextSetting& setting);

void MISSION_draw(cv::Mat& picture, std::uint8_t gear, const TextStyle& style, const MeterColors& colors,
                  OverlayPen& pen = OVERLAY_library_pen());

// The gear as a widget (with MISSION_USE above 0): drawn from the frame's
// statistics, while they are live.
std::unique_ptr<OverlayWidget> MISSION_widget(const WidgetKit& kit);
