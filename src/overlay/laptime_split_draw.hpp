// The lap timer's live lines with sectors: the split at the last sector's
// end ("S2 -0.214", green ahead, red behind), shown for a while, and the
// predicted lap ("P : 00:01:23.456", the best lap plus the running delta).
#pragma once

#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/widget.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

// A split stays on the picture this long after it became known: long enough
// to be read at a glance on the next straight, gone before the next sector
// ends on most tracks.
inline constexpr std::uint32_t LAPTIME_SPLIT_SHOWN_MS = 5000;

// Whether a split known at split.tick is no longer shown at `now_tick`.
bool LAPTIME_split_expired(const LapSplit& split, std::uint32_t now_tick);

// "S2 -0.214", "S1 +0.105": the sector, then its split as the delta is written.
const char* LAPTIME_split_text(char* out, std::size_t out_size, const LapSplit& split);

// The lap timer's rows with sectors (with LAPTIME_USE above 0): the split
// line while the split is valid, a lap has been timed and the timer runs;
// the P line where shown, under the delta line's conditions
// (LAPTIME_against_best).
std::unique_ptr<OverlayWidget> LAPTIME_split_widget(const WidgetKit& kit);
std::unique_ptr<OverlayWidget> LAPTIME_predict_widget(const WidgetKit& kit);
