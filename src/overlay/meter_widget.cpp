#include "overlay/meter_widget.hpp"

#include "overlay/gauge.hpp"
#include "overlay/readout.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

MeterWidget::MeterWidget(const ChannelRow& row, const MeterSettings& setting, const MeterColors& colors,
                         Drawer drawer)
    : channel_(row.channel), colors_(colors), drawer_(drawer)
{
    std::snprintf(meter_.label, sizeof meter_.label, "%s", row.label);
    meter_.scale_low = row.scale_low;
    meter_.scale_high = row.scale_high;
    meter_.x = setting.x;
    meter_.y = setting.y;
    // A negative size would be a radius of some four billion pixels: the
    // dial collapses onto its centre instead.
    meter_.size = setting.size > 0 ? static_cast<std::uint32_t>(setting.size) : 0;
    meter_.font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, setting.font_scale, setting.font_scale, 1);
    meter_.font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, setting.font_scale, setting.font_scale, 2);
}

void MeterWidget::draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen)
{
    if (drawer_ == nullptr || !in.statistics)
        return;
    const StatTriple& triple = (*in.statistics)[channel_];
    meter_.min = triple.min;
    meter_.value = triple.value;
    meter_.max = triple.max;
    drawer_(picture, meter_, colors_, pen);
}

std::unique_ptr<OverlayWidget> METER_widget(const WidgetKit& kit, const ChannelRow& row)
{
    const MeterSettings& setting = kit.settings.meters[static_cast<std::size_t>(row.channel)];
    MeterWidget::Drawer drawer = nullptr;
    if (setting.use)
        drawer = setting.gauge ? static_cast<MeterWidget::Drawer>(METER_circle) : METER_text;
    return std::make_unique<MeterWidget>(row, setting, kit.colors, drawer);
}
