#include "overlay/laptime_draw.hpp"

#include "core/config.hpp"

#include <cstdio>
#include <opencv2/imgproc.hpp>

namespace {

constexpr std::uint32_t MS_PER_HOUR = 3600000;
constexpr std::uint32_t MS_PER_MINUTE = 60000;
constexpr std::uint32_t MS_PER_SECOND = 1000;

void draw_line(cv::Mat& picture, const char* text, const char* font_key, const char* x_key,
               const char* y_key, const METER_colors& colors)
{
    double scale = CFG_real(font_key);
    METER_font font = METER_make_font(cv::FONT_HERSHEY_TRIPLEX, scale, scale, 1);
    METER_font font_edge = METER_make_font(cv::FONT_HERSHEY_TRIPLEX, scale, scale, 2);
    cv::Point origin(CFG_integer(x_key), CFG_integer(y_key));
    OVERLAY_outlined_text(picture, text, origin, font_edge, METER_scalar(colors.font_edge), font,
                          METER_scalar(colors.font));
}

}  // namespace

const char* LAPTIME_text(char* out, std::size_t out_size, char prefix, std::uint32_t time_ms)
{
    std::snprintf(out, out_size, "%c : %02d:%02d:%02d.%03d", prefix,
                  static_cast<int>(time_ms / MS_PER_HOUR),
                  static_cast<int>(time_ms / MS_PER_MINUTE % 60),
                  static_cast<int>(time_ms / MS_PER_SECOND % 60),
                  static_cast<int>(time_ms % MS_PER_SECOND));
    return out;
}

void LAPTIME_draw(cv::Mat& picture, std::uint32_t total_ms, std::uint32_t last_lap_ms,
                  const METER_colors& colors)
{
    char text[32];
    LAPTIME_text(text, sizeof text, 'T', total_ms);
    draw_line(picture, text, "LAPTIME_TOTAL_FONT", "LAPTIME_TOTAL_X", "LAPTIME_TOTAL_Y", colors);
    LAPTIME_text(text, sizeof text, 'L', last_lap_ms);
    draw_line(picture, text, "LAPTIME_LAP_FONT", "LAPTIME_LAP_X", "LAPTIME_LAP_Y", colors);
}
