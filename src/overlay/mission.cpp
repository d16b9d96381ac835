#include "overlay/mission.hpp"

#include "core/config.hpp"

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

void MISSION_draw(cv::Mat& picture, std::uint8_t gear, const METER_colors& colors)
{
    char text[8];  // at most three digits
    MISSION_text(text, sizeof text, gear);
    double scale = CFG_real("MISSION_FONT");
    METER_font font = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale, scale, 1);
    METER_font font_edge = METER_make_font(cv::FONT_HERSHEY_DUPLEX, scale, scale, 2);
    cv::Point origin(CFG_integer("MISSION_X"), CFG_integer("MISSION_Y"));
    OVERLAY_outlined_text(picture, text, origin, font_edge, METER_scalar(colors.font_edge), font,
                          METER_scalar(colors.font));
}
