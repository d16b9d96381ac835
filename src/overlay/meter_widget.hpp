// A meter as a widget: one per channel row, keeping the meter's record
// (label, scale, place, fonts, and the marks it showed last). A used meter
// takes its channel's marks from the frame's statistics and draws them as
// its kind says: a gauge (overlay/gauge.hpp) or a readout
// (overlay/readout.hpp). An unused meter draws nothing and its record keeps
// what it had.
#pragma once

#include "core/channels.hpp"
#include "overlay/widget.hpp"

#include <memory>

class MeterWidget final : public OverlayWidget {
public:
    using Drawer = void (*)(cv::Mat& picture, const MeterInfo& meter, const MeterColors& colors, OverlayPen& pen);

    // `drawer` nothing: the meter is not used.
    MeterWidget(const ChannelRow& row, const MeterSettings& setting, const MeterColors& colors, Drawer drawer);

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override;

    Channel channel() const { return channel_; }
    MeterInfo& record() { return meter_; }
    const MeterInfo& record() const { return meter_; }

private:
    Channel channel_;
    MeterInfo meter_;
    MeterColors colors_;
    Drawer drawer_;
};

// The meter of a channel row, of the kind its METER_<stem>_TYPE says.
std::unique_ptr<OverlayWidget> METER_widget(const WidgetKit& kit, const ChannelRow& row);
