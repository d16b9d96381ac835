// The display records the compositor owns and lends, read-only, to the
// drawers: one METER_info per meter, the seven-colour palette, and the font
// description that stands for the image library's two-scale font.
#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

// A Hershey font as the drawers use it. The image library draws one scale
// for both directions; a font built with two scales is drawn at their mean,
// which is what the installed OpenCV does with a two-scale font.
struct METER_font {
    int face = 0;             // cv::FONT_HERSHEY_*
    double scale_x = 1.0;
    double scale_y = 1.0;
    int thickness = 1;
    int line_type = 16;       // anti-aliased

    double scale() const { return (scale_x + scale_y) * 0.5; }
};

METER_font METER_make_font(int face, double scale_x, double scale_y, int thickness);

// One colour, stored red, green, blue; each component kept in 8 bits.
struct METER_rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The image library takes colours as (blue, green, red, 0).
inline cv::Scalar METER_scalar(const METER_rgb& color)
{
    return cv::Scalar(color.blue, color.green, color.red, 0);
}

struct METER_colors {
    METER_rgb font;          // text
    METER_rgb font_edge;     // text outline
    METER_rgb circle;        // gauge face
    METER_rgb circle_edge;   // gauge border
    METER_rgb circle_value;  // current value mark
    METER_rgb circle_min;    // minimum mark
    METER_rgb circle_max;    // maximum mark
};

constexpr int METER_LABEL_CHARS = 32;  // 31 characters and the terminator

// Room for any double printed with two decimals (the largest has 309 digits),
// so a number is never cut.
constexpr int OVERLAY_NUMBER_CHARS = 320;

struct METER_info {
    double min = 0.0;
    double value = 0.0;
    double max = 0.0;
    double scale_low = 0.0;
    double scale_high = 0.0;
    char label[METER_LABEL_CHARS] = {};
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t size = 0;  // gauge radius in pixels
    METER_font font;         // thickness 1
    METER_font font_edge;    // thickness 2
};

// Outlined text: the thick font in the outline colour, then the thin font in
// the text colour at the same origin, so the letters carry a thin border.
// The text origin is the left end of the baseline.
void OVERLAY_outlined_text(cv::Mat& picture, const char* text, cv::Point origin,
                           const METER_font& font_edge, const cv::Scalar& edge_color,
                           const METER_font& font, const cv::Scalar& text_color);

// One text with one font; failures of the image library have no effect.
void OVERLAY_text(cv::Mat& picture, const char* text, cv::Point origin, const METER_font& font,
                  const cv::Scalar& color);
