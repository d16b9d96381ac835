#include "overlay/banner.hpp"

#include "core/version.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

// Placement: 3 pixels from the left edge, baseline 5 pixels above the
// bottom edge.
constexpr int BANNER_X = 3;
constexpr int BANNER_BOTTOM_GAP = 5;

// The key values as they are, saturated when drawn.
cv::Scalar banner_scalar(const ColorSetting& color)
{
    return cv::Scalar(color.blue, color.green, color.red, 0);
}

}  // namespace

const char* BANNER_text(char* out, std::size_t out_size, const LocalTime& now)
{
    std::snprintf(out, out_size, "%s : Date %04d/%02d/%02d %02d:%02d:%02d", VERSION_BANNER, now.year,
                  now.month, now.day, now.hour, now.minute, now.second);
    return out;
}

BannerWidget::BannerWidget(const OverlaySettings& settings)
{
    // Two scales when the screen is not 4:3; drawn at their mean.
    double scale_x = settings.screen_width_real * 0.4 / 640;
    double scale_y = settings.screen_height_real * 0.4 / 480;
    font_ = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale_x, scale_y, 1);
    font_edge_ = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale_x, scale_y, 2);
    color_ = banner_scalar(settings.color(PaletteEntry::font));
    edge_color_ = banner_scalar(settings.color(PaletteEntry::font_edge));
    origin_ = cv::Point(BANNER_X, settings.screen_height - BANNER_BOTTOM_GAP);
}

void BannerWidget::draw(cv::Mat& picture, const FrameInputs& in, OverlayPen& pen)
{
    char text[128];
    BANNER_text(text, sizeof text, in.now);
    OVERLAY_outlined_text(picture, text, origin_, font_edge_, edge_color_, font_, color_, pen);
}

std::unique_ptr<OverlayWidget> BANNER_widget(const WidgetKit& kit)
{
    return std::make_unique<BannerWidget>(kit.settings);
}
