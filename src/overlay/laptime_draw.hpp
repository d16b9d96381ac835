// The lap timer's lines on the picture: "T" the total since the start, "L"
// the last completed lap, and once a lap has been timed "B" the best lap of
// the session and, with GPS, the live delta to it ("+0.412" behind in red,
// "-0.127" ahead in green).
#pragma once

#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "overlay/meter.hpp"
#include "overlay/widget.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

// prefix " : hh:mm:ss.mmm"; the hours go on past 24 (and past 99).
const char* LAPTIME_text(char* out, std::size_t out_size, char prefix, std::uint32_t time_ms);

// A line's style from its LAPTIME_ font and position keys.
TextStyle LAPTIME_style(const TextSetting& setting);

// "L : --:--:--.---": a last lap without a time (it began or ended with a
// pass of the line during a GPS outage).
inline constexpr const char* LAPTIME_UNTIMED_TEXT = "L : --:--:--.---";

// "+0.412" or "-0.127": seconds with three decimals and always a sign; a
// delta of 0 is "+0.000".
const char* LAPTIME_delta_text(char* out, std::size_t out_size, std::int32_t delta_ms);

// The delta's colours: ahead (below 0) green, behind (above 0) red, even in
// the palette's text colour.
inline constexpr MeterRgb LAPTIME_AHEAD_COLOR{0, 220, 0};
inline constexpr MeterRgb LAPTIME_BEHIND_COLOR{255, 0, 0};
// The palette with its text colour for a time ahead or behind (the delta's,
// a split's).
MeterColors LAPTIME_signed_colors(const MeterColors& colors, std::int32_t signed_ms);

// The styles of the T, L and B lines.
struct LapTimerStyles {
    TextStyle total;
    TextStyle last;
    TextStyle best;
    bool best_shown = true;  // the B line at all
};

// T and L always (L without a time after an untimed lap); where shown, B
// once a lap has been timed since the start.
void LAPTIME_draw(cv::Mat& picture, const LapTimerView& timer, const LapTimerStyles& styles, const MeterColors& colors,
                  OverlayPen& pen = OVERLAY_library_pen());

// Whether the live delta counts against the lap B shows: a lap has been
// timed, `delta` is valid, the timer runs and the delta is measured against
// the best lap. The delta line and the predicted lap are drawn only then.
bool LAPTIME_against_best(const LapTimerView& timer, const LapDelta& delta);

// The lap timer's rows (with LAPTIME_USE above 0): the T, L and B lines;
// and the delta line, where shown, while it counts against the best lap.
// The split and the predicted lap are rows of their own
// (overlay/laptime_split_draw.hpp).
std::unique_ptr<OverlayWidget> LAPTIME_lines_widget(const WidgetKit& kit);
std::unique_ptr<OverlayWidget> LAPTIME_delta_widget(const WidgetKit& kit);
