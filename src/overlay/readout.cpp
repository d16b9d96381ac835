#include "overlay/readout.hpp"

#include <cstdio>

const char* READOUT_text(char* out, std::size_t out_size, double value, const char* label)
{
    std::snprintf(out, out_size, "%7.02f %s", value, label);
    return out;
}

void METER_text(cv::Mat& picture, const MeterInfo& meter, const MeterColors& colors, OverlayPen& pen)
{
    char text[OVERLAY_NUMBER_CHARS + METER_LABEL_CHARS];
    READOUT_text(text, sizeof text, meter.value, meter.label);
    OVERLAY_outlined_text(picture, text, cv::Point(meter.x, meter.y), meter.font_edge,
                          METER_scalar(colors.font_edge), meter.font, METER_scalar(colors.font), pen);
}
