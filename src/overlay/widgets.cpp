#include "overlay/widgets.hpp"

#include "overlay/banner.hpp"
#include "overlay/laptime_draw.hpp"
#include "overlay/laptime_split_draw.hpp"
#include "overlay/map_draw.hpp"
#include "overlay/meter_widget.hpp"
#include "overlay/mission.hpp"

#include <cstddef>
#include <utility>

namespace {

using WidgetMaker = void (*)(const WidgetKit& kit, WidgetList& into);

// A row of one widget; its maker gives nothing when the settings leave it out.
template <std::unique_ptr<OverlayWidget> (*Make)(const WidgetKit&)>
void one(const WidgetKit& kit, WidgetList& into)
{
    if (auto widget = Make(kit))
        into.push_back(std::move(widget));
}

// A row of meters: one per channel row from First up to (not with) End.
template <std::size_t First, std::size_t End>
void meters(const WidgetKit& kit, WidgetList& into)
{
    for (std::size_t i = First; i < End; ++i)
        into.push_back(METER_widget(kit, CHANNELS[i]));
}

// A channel's row in the table is its number (channels.hpp checks it).
constexpr std::size_t GEAR_PLACE = static_cast<std::size_t>(GEAR_DRAWN_AFTER) + 1;

constexpr WidgetMaker ROWS[] = {
    meters<0, GEAR_PLACE>,
    one<MISSION_widget>,
    meters<GEAR_PLACE, CHANNEL_COUNT>,
    one<MAP_widget>,
    one<LAPTIME_lines_widget>,  // T, L, B
    one<LAPTIME_split_widget>,
    one<LAPTIME_predict_widget>,
    one<LAPTIME_delta_widget>,
    one<BANNER_widget>,
};

}  // namespace

WidgetList WIDGETS_make(const WidgetKit& kit)
{
    WidgetList widgets;
    for (WidgetMaker row : ROWS)
        row(kit, widgets);
    return widgets;
}

LapDelta WIDGETS_frame_delta(LapDelta delta, std::uint32_t now_tick)
{
    if (LAPTIME_split_expired(delta.split, now_tick))
        delta.split.valid = false;
    return delta;
}
