// The overlay's widgets as one table of rows, in drawing order: where two
// overlap, the later one shows. A new widget drawn from what the frame's
// inputs already hold is its own files and one row here.
#pragma once

#include "core/channels.hpp"
#include "core/gps_state.hpp"
#include "overlay/widget.hpp"

#include <cstdint>

// The gear indicator is drawn after this meter (after the vehicle speed,
// before the boost).
constexpr Channel GEAR_DRAWN_AFTER = Channel::vehicle;

// Every widget the settings ask for, made once, in drawing order: the
// meters in the channel table's order with the gear after GEAR_DRAWN_AFTER,
// the track map, the lap timer's lines (T, L, B, the split, P, the delta)
// and the banner.
WidgetList WIDGETS_make(const WidgetKit& kit);

// The delta as a frame at `now_tick` shows it: a split shown long enough is
// no longer valid.
LapDelta WIDGETS_frame_delta(LapDelta delta, std::uint32_t now_tick);
