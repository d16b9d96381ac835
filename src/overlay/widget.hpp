// What every thing drawn on the picture is to the compositor: a widget,
// made once from the settings (its fonts, styles and whatever it caches),
// then drawn each frame onto the picture from that frame's inputs alone.
// The compositor holds them in one list, in drawing order
// (overlay/widgets.hpp), and knows none of them by name.
#pragma once

#include "core/clock.hpp"
#include "core/gps_state.hpp"
#include "core/laptimer.hpp"
#include "core/statistics.hpp"
#include "core/track_map.hpp"
#include "overlay/meter.hpp"
#include "overlay/overlay_settings.hpp"

#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

// One frame's readings, taken once per frame, so every widget of a frame
// shows the same moment.
struct FrameInputs {
    // One copy of the statistics under one lock; none while they are not
    // live (no ECU sample yet): then no meter and no gear is drawn.
    std::optional<StatRecord> statistics;
    LapTimerView lap_timer;
    LapDelta delta;    // its split already cleared once shown long enough
    TrackMapView map;  // empty without a map record
    LocalTime now;
};

// What a widget is made from: the settings, and the palette the compositor
// builds once from them.
struct WidgetKit {
    const OverlaySettings& settings;
    const MeterColors& colors;
};

class OverlayWidget {
public:
    virtual ~OverlayWidget() = default;
    // Draws through `pen`, so the stamped overlay and the library's stay
    // alike to the last bit; a widget with nothing to show leaves the
    // picture alone.
    virtual void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) = 0;
};

// A widget of one outlined text at a fixed place: its style and the
// palette, kept from set-up.
class TextWidget : public OverlayWidget {
protected:
    TextWidget(const TextStyle& style, const MeterColors& colors) : style_(style), colors_(colors) {}

    TextStyle style_;
    MeterColors colors_;
};

using WidgetList = std::vector<std::unique_ptr<OverlayWidget>>;

// The widgets of one kind in the list, in drawing order (for tests and
// tools that look at what a widget keeps).
template <class Kind>
std::vector<Kind*> WIDGET_all(const WidgetList& widgets)
{
    std::vector<Kind*> found;
    for (const auto& widget : widgets)
        if (auto* kind = dynamic_cast<Kind*>(widget.get()))
            found.push_back(kind);
    return found;
}
