#include "overlay/mission.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

const char* MISSION_text(char* out, std::size_t out_size, std::uint8_t gear)
{
    if (gear == 0)
        std::snprintf(out, out_size, "N");
    else
        std::snprintf(out, out_size, "%d", static_cast<int>(gear));
    return out;
}

TextStyle MISSION_style(const TextSetting& setting)
{
    return OVERLAY_text_style(cv::FONT_HERSHEY_DUPLEX, setting);
}

void MISSION_draw(cv::Mat& picture, std::uint8_t gear, const TextStyle& style, const MeterColors& colors,
                  OverlayPen& pen)
{
    char text[8];  // at most three digits
    MISSION_text(text, sizeof text, gear);
    OVERLAY_styled_text(picture, text, style, colors, pen);
}

namespace {

class GearWidget final : public TextWidget {
public:
    GearWidget(const TextSetting& setting, const MeterColors& colors) : TextWidget(MISSION_style(setting), colors) {}

    void draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen) override
    {
        if (in.statistics)
            MISSION_draw(picture, in.statistics->gear, style_, colors_, pen);
    }
};

}  // namespace

std::unique_ptr<OverlayWidget> MISSION_widget(const WidgetKit& kit)
{
    if (!kit.settings.gear_use)
        return nullptr;
    return std::make_unique<GearWidget>(kit.settings.gear, kit.colors);
}
